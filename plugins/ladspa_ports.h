// The LADSPA range hints of the control ports. LADSPA states a default
// only as one of a few fixed values or a fixed fraction of the range; where
// the module's default is none of these (sensitivity 78, ceiling 88), the
// range is widened until its three-quarter point is the default. Values
// beyond 0..100 act as 0 or 100 in the module, and the plugin clamps them
// to that range anyway.
#pragma once

#include <ladspa.h>

#include "plugins/control_ports.h"

namespace zvk_plugins {

struct LadspaRange {
  LADSPA_PortRangeHintDescriptor hints;
  std::int32_t lower;
  std::int32_t upper;
};

constexpr LadspaRange LadspaRangeFor(const ControlPort& port) {
  if (port.kind == Kind::Switch) {
    return {LADSPA_HINT_TOGGLED |
                (port.defaultValue != 0 ? LADSPA_HINT_DEFAULT_1 : LADSPA_HINT_DEFAULT_0),
            0, 1};
  }
  const LADSPA_PortRangeHintDescriptor bounded =
      LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | LADSPA_HINT_INTEGER;
  const std::int32_t value = port.defaultValue;
  if (value == port.minimum)
    return {bounded | LADSPA_HINT_DEFAULT_MINIMUM, port.minimum, port.maximum};
  if (value == port.maximum)
    return {bounded | LADSPA_HINT_DEFAULT_MAXIMUM, port.minimum, port.maximum};
  if (value == 0) return {bounded | LADSPA_HINT_DEFAULT_0, port.minimum, port.maximum};
  if (value == 1) return {bounded | LADSPA_HINT_DEFAULT_1, port.minimum, port.maximum};
  if (value == 100) return {bounded | LADSPA_HINT_DEFAULT_100, port.minimum, port.maximum};
  // DEFAULT_HIGH is lower * 0.25 + upper * 0.75: find whole bounds at or
  // just below the minimum for which that is exactly the default.
  for (std::int32_t lower = port.minimum; lower > port.minimum - 3; --lower) {
    if ((4 * value - lower) % 3 == 0)
      return {bounded | LADSPA_HINT_DEFAULT_HIGH, lower, (4 * value - lower) / 3};
  }
  return {bounded, port.minimum, port.maximum};  // not reached: one of three lowers fits
}

}  // namespace zvk_plugins
