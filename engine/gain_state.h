// The two hysteresis machines that turn the analysis readings into a gain
// state, and so into the factor on the rectified reference.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

namespace zvk {

// Gain state 0..8 of a primary level: 0 above 3.8, 8 at 1.5 or below (and
// for not-a-number); a level on a boundary falls into the higher state.
std::int32_t GainStateForLevel(float primaryLevel);

// Runs the reference machine and, while it is idle, the primary machine on
// the readings in core (referenceFluctuation, primaryFluctuation,
// primaryLevel); updates both thresholds and returns the reference scale.
float RunGainStateMachines(EngineCore& core);

}  // namespace zvk
