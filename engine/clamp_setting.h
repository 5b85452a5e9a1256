// The one clamping rule of every engine setting.
#pragma once

namespace zvk {

// Above maximum becomes maximum; anything not >= 0 (negative or NaN) becomes 0.
inline float ClampSetting(float value, float maximum) {
  if (value > maximum) return maximum;
  if (!(value >= 0.0f)) return 0.0f;
  return value;
}

// The settings that live in [0, 1]: gains, percentages, sensitivity, ceiling.
inline float ClampUnit(float value) { return ClampSetting(value, 1.0f); }

}  // namespace zvk
