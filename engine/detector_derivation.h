// The clamping and the threshold derivations shared by the level detector
// and the engine controls, so that every path that re-derives the
// detector block gives the same bits for the same settings.
#pragma once

#include "engine/level_detector.h"

namespace zvk {

// Above maximum becomes maximum; anything not >= 0 (negative or NaN) becomes 0.
inline float ClampSetting(float value, float maximum) {
  if (value > maximum) return maximum;
  if (!(value >= 0.0f)) return 0.0f;
  return value;
}

// mixThreshold, gainThreshold and their inverses from sensitivity and the
// block's current thresholdScale.
void DeriveThresholds(detectorBlock& block, float sensitivity);

// primaryCeiling from the ceiling setting.
void DerivePrimaryCeiling(detectorBlock& block, float ceiling);

}  // namespace zvk
