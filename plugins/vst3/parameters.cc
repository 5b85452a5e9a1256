/*
 * Converts between the host's normalised doubles and the plain values and preset numbers behind
 * them, bringing NaN and values out of range back into range first.
 */
#include "plugins/vst3/parameters.h"

#include <cmath>

#include "plugins/daw/daw_state.h"

namespace zvk_vst3 {

std::int32_t PresetCount() { return static_cast<std::int32_t>(zvk_daw::FactoryPresets().size()); }

std::uint32_t PresetIndex(double normalised) {
  if (!(normalised > 0.0)) return 0;  // NaN too
  const double last = PresetCount() - 1;
  // With 5 presets `last` is 4, so 0.3 becomes 1.2 and selects preset 1.
  return static_cast<std::uint32_t>(std::lround(normalised > 1.0 ? last : normalised * last));
}

std::int32_t StepCount(const zvk_daw::DawParameter& p) {
  return p.output ? 0 : static_cast<std::int32_t>(p.maximum - p.minimum);
}

float PlainValue(const zvk_daw::DawParameter& p, double normalised) {
  if (std::isnan(normalised)) return p.defaultValue;
  const double clamped = normalised < 0.0 ? 0.0 : (normalised > 1.0 ? 1.0 : normalised);
  const double span = static_cast<double>(p.maximum) - p.minimum;
  // On a control from 0 to 10, 0.26 gives 2.6 and snaps to 3; a meter keeps 2.6.
  const double offset = p.output ? clamped * span : std::round(clamped * span);
  return static_cast<float>(p.minimum + offset);
}

double Normalised(const zvk_daw::DawParameter& p, float plain) {
  if (std::isnan(plain)) plain = p.defaultValue;
  const float clamped = plain < p.minimum ? p.minimum : (plain > p.maximum ? p.maximum : plain);
  // Needs maximum above minimum. From -20 to 0, a plain -5 gives 15 / 20 = 0.75.
  return (static_cast<double>(clamped) - p.minimum) / (static_cast<double>(p.maximum) - p.minimum);
}

}  // namespace zvk_vst3
