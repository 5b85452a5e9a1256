/*
 * Converts a parameter between the host's float, the module's integer and display text. HeldValue
 * is the common step for controls: setting, printing and parsing go through it, so a shown value
 * matches the one in effect. ModuleValue and HostValue are opposite directions and the place where
 * bypass is inverted. Meter values skip the holding and keep their fractions.
 */
#include "plugins/daw/daw_parameters.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace zvk_daw {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string_view UnitText(ParameterUnit unit) {
  switch (unit) {
    case ParameterUnit::Decibel:
      return "dB";
    case ParameterUnit::Percent:
      return "%";
    default:
      return "";
  }
}

}  // namespace

float HeldValue(std::uint32_t id, float value) {
  // Meter ids have no control range to be held to and pass unchanged, NaN included.
  if (id >= kControlCount) return value;
  const DawParameter& p = kDawParameters[id];
  if (std::isnan(value)) return p.defaultValue;
  if (p.unit == ParameterUnit::Switch) return value > 0.0f ? 1.0f : 0.0f;
  const float clamped = value < p.minimum ? p.minimum : (value > p.maximum ? p.maximum : value);
  // Halves round away from zero, so -2.5 becomes -3. Control bounds are whole numbers, so rounding
  // after the clamp can't leave the range.
  return std::round(clamped);
}

std::int32_t ModuleValue(std::uint32_t id, float value) {
  const float held = HeldValue(id, value);
  // Host value 1 (bypass) gives engine-enable 0; NaN is held to the default 0 and so leaves the
  // engine on.
  if (id == ParamEngineEnable) return held > 0.0f ? 0 : 1;
  return static_cast<std::int32_t>(held);
}

float HostValue(std::uint32_t id, std::int32_t moduleValue) {
  if (id == ParamEngineEnable) return moduleValue != 0 ? 0.0f : 1.0f;
  return HeldValue(id, static_cast<float>(moduleValue));
}

bool ParameterText(std::uint32_t id, float value, char* text, std::size_t size) {
  if (id >= kParameterCount || text == nullptr || size == 0) return false;
  const DawParameter& p = kDawParameters[id];
  int written = 0;
  if (p.unit == ParameterUnit::Switch) {
    written = std::snprintf(text, size, "%s", HeldValue(id, value) > 0.0f ? "on" : "off");
  } else if (p.output) {
    // Meters keep a decimal: they move by less than a step.
    const std::string_view unit = UnitText(p.unit);
    written = p.unit == ParameterUnit::GainState
                  ? std::snprintf(text, size, "%d", static_cast<int>(value))
                  : std::snprintf(text, size, "%.1f %.*s", static_cast<double>(value),
                                  static_cast<int>(unit.size()), unit.data());
  } else {
    const std::string_view unit = UnitText(p.unit);
    const int whole = static_cast<int>(HeldValue(id, value));
    written = unit.empty() ? std::snprintf(text, size, "%d", whole)
                           : std::snprintf(text, size, "%d %.*s", whole,
                                           static_cast<int>(unit.size()), unit.data());
  }
  // snprintf returns the length it needed without the NUL: "-12 dB" is 6, so a size of 6 fails and
  // 7 succeeds. On failure the buffer may hold cut text.
  return written >= 0 && static_cast<std::size_t>(written) < size;
}

bool ParameterFromText(std::uint32_t id, std::string_view text, float* value) {
  if (id >= kParameterCount || value == nullptr) return false;
  const DawParameter& p = kDawParameters[id];
  text = Trim(text);
  if (p.unit == ParameterUnit::Switch) {
    if (text == "on" || text == "1") {
      *value = 1.0f;
      return true;
    }
    if (text == "off" || text == "0") {
      *value = 0.0f;
      return true;
    }
    return false;
  }
  // from_chars reads no '+' and follows no locale.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  float number = 0.0f;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars accepts "inf" and "nan", which name no usable value here.
  if (error != std::errc() || !std::isfinite(number)) return false;
  // Parsing stops after the number, so "-12 dB" leaves "dB" once trimmed and "78%" leaves "%". The
  // unit must match exactly, case included; "-12 db" is refused.
  const std::string_view rest = Trim(text.substr(static_cast<std::size_t>(end - text.data())));
  if (!rest.empty() && rest != UnitText(p.unit)) return false;
  *value = p.output ? number : HeldValue(id, number);
  return true;
}

}  // namespace zvk_daw
