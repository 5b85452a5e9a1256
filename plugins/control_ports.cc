/*
 * Turns a host's float into a port's integer, catching NaN first because it fails both range
 * comparisons and would reach lround unclamped.
 */
#include "plugins/control_ports.h"

#include <cmath>

namespace zvk_plugins {

std::int32_t ControlValue(const ControlPort& port, float value) {
  if (std::isnan(value)) return port.defaultValue;
  if (port.kind == Kind::Switch) return value > 0.0f ? 1 : 0;
  const float low = static_cast<float>(port.minimum);
  const float high = static_cast<float>(port.maximum);
  const float clamped = value < low ? low : (value > high ? high : value);
  return static_cast<std::int32_t>(std::lround(clamped));
}

}  // namespace zvk_plugins
