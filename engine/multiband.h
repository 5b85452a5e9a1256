// Multi-band section: seven bands, adaptive band gains, mix-down and the
// soft limiter, in place.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

namespace zvk {

// scratch holds kMultibandScratchRegions * count floats.
void MultibandSection(EngineCore& core, float* block, const float* mix, const float* gain,
                      float* scratch, std::int32_t count);

}  // namespace zvk
