// What the mono and the stereo block paths do alike before their kernels:
// whether a block silences non-finite inputs first, whether a rate has been
// set up to filter with, and the engine's own copy of the reference.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"
#include "engine/scratch_layout.h"

namespace zvk {

// Which inputs a block silences before the kernel sees them: kNonFinite for
// any caller, kNone for blocks whose every sample is already finite.
enum class InputGuard { kNone, kNonFinite };

// Switched on before any rate was set up: nothing to filter with, so the
// block passes unchanged.
inline bool RateSetUp(const EngineCore& core) {
  return core.rateRecord != nullptr && core.detector.block != nullptr &&
         core.analysisFilter != nullptr && core.referenceFilter != nullptr;
}

// The reference's place in scratch, filled from the caller's block, which
// thus stays as it is while the reference low-pass filters the copy.
inline float* CopyReference(const float* reference, float* scratch, std::int32_t n) {
  float* copy = scratch + ScratchLayoutFor(n).reference;
  for (std::int32_t i = 0; i < n; ++i) copy[i] = reference[i];
  return copy;
}

}  // namespace zvk
