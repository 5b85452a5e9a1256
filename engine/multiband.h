// Multi-band section: seven bands, adaptive band gains, mix-down and the
// soft limiter, in place.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"
#include "engine/rate_record.h"

namespace zvk {

// Band 4's adapted gain counts this many times in the mix (not in its own
// envelope).
inline constexpr int kLiftedBand = 4;
inline constexpr float kLiftedBandFactor = 2.0f;

// scratch holds kMultibandScratchRegions * count floats.
void MultibandSection(EngineCore& core, float* block, const float* mix, const float* gain,
                      float* scratch, std::int32_t count);

// The tiny-value flush of the multi-band state after a block of count
// frames: every float after a normal block, three in the turn of
// kBandFlushOrder after one shorter than four frames.
void FlushBandState(MultibandState& state, std::int32_t count);

}  // namespace zvk
