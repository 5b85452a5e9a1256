#include "engine/gain_state.h"

#include <cstdint>

#include "engine/tables/gain_state_tables.h"

namespace zvk {

std::int32_t GainStateForLevel(float primaryLevel) {
  for (std::int32_t state = 0; state < kHoldGainState; ++state) {
    if (primaryLevel > gainStateBoundary[state]) return state;
  }
  return kHoldGainState;
}

float RunGainStateMachines(EngineCore& core) {
  // Both comparisons are written as "threshold >= reading", so that a
  // not-a-number reading counts as above the threshold.
  if (!(core.referenceThreshold >= core.referenceAnalysis.fluctuation)) {
    // A fluctuating reference holds the weakest state, further divided.
    core.referenceThreshold = kReferenceHoldThreshold;
    return core.referenceDivisorInverse * referenceCut[kHoldGainState];
  }
  core.referenceThreshold = kReferenceIdleThreshold;

  std::int32_t state = 0;
  if (core.primaryThreshold >= core.primaryAnalysis.fluctuation) {
    core.primaryThreshold = kPrimarySteadyThreshold;
    state = GainStateForLevel(core.primaryLevel);
  } else {
    core.primaryThreshold = kPrimaryFluctuatingThreshold;
  }
  return referenceCut[state];
}

}  // namespace zvk
