// Block pipeline: analysis and gain state, input gain, reference filter,
// level detector, post gain and the multi-band section; or the bypass gain.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"
#include "engine/lane_plan.h"

namespace zvk {

// primary is processed in place; reference may be overwritten with its
// filtered form; scratch holds at least ScratchLayoutFor(n).floats (16 n)
// floats; 1 <= n <= kMaxBlockFrames.
// With the instance's lane plan, the vector kernel runs where the processor
// has it (same bits, faster); without one, the scalar kernel always runs.
std::int32_t ProcessBlock(EngineCore& core, float* primary, float* reference, float* scratch,
                          std::int32_t n, LanePlan* lanes = nullptr);
std::int32_t BypassBlock(EngineCore& core, float* primary, float* scratch, std::int32_t n);

}  // namespace zvk
