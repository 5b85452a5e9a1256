// The engine's state check after every block. Where a stage's recursive
// state has become non-finite (an overflowing level, a huge sample's
// infinity meeting its own inverse) or so large that it has overflowed in
// all but name (beyond 1e30, where the next block's filtering can reach an
// infinity), that stage returns to the state a fresh initialisation gives
// it, so nothing non-finite is carried into the next block. Controls are
// never touched.
//
// The stages, each recovered on its own: the reference analysis (its
// high-pass states, RMS, ratio, level history and deviation), the primary
// analysis (the same without a filter, and the last level), the reference
// low-pass, the level detector's three smoothers and the multi-band section
// (filter bank states, band gains and envelopes, the sum envelope).
#pragma once

#include "engine/engine_state.h"
#include "engine/rate_record.h"

namespace zvk {

// Recovers every stage of core whose state is not all finite and within
// 1e30 in magnitude; a stage without its records (no rate set up yet) is
// left alone.
void RecoverNonFiniteState(EngineCore& core);

// The check alone, for a record the engine's own records do not hold (a
// stereo engine's second channel): true when every float of it is finite
// and within 1e30 in magnitude.
bool WithinStateLimit(const MultibandState& state);
bool WithinStateLimit(const AnalysisChannel& channel);
// The primary analysis stage of core: its channel and its last level.
bool PrimaryAnalysisWithinStateLimit(const EngineCore& core);

}  // namespace zvk
