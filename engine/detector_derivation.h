// The threshold derivations shared by the level detector and the engine
// controls, so that every path that re-derives the detector block gives the
// same bits for the same settings.
#pragma once

#include "engine/level_detector.h"

namespace zvk {

// mixThreshold, gainThreshold and their inverses from sensitivity and the
// block's current thresholdScale.
void DeriveThresholds(DetectorBlock& block, float sensitivity);

// primaryCeiling from the ceiling setting.
void DerivePrimaryCeiling(DetectorBlock& block, float ceiling);

}  // namespace zvk
