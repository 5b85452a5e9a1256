// Block pipeline: analysis and gain state, input gain, reference filter,
// level detector, post gain and the multi-band section; or the bypass gain.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"
#include "engine/lane_plan.h"

namespace zvk {

// primary is processed in place; reference is only read (the engine filters
// its own copy in scratch); scratch holds at least ScratchLayoutFor(n).floats
// (17 n) floats; 1 <= n <= kMaxBlockFrames.
//
// The engine's entry for any caller: the input guard (a non-finite sample
// of either input becomes silence), the block kernel, then the state check
// (a stage whose state is no longer finite starts afresh), so that nothing
// non-finite outlives the block it arose in.
// Kernel::kVector runs the vector kernel where the lane plan allows it (same
// bits, faster), the scalar kernel otherwise; kScalar always the scalar one.
std::int32_t ProcessBlock(EngineCore& core, float* primary, const float* reference, float* scratch,
                          std::int32_t n, Kernel kernel = Kernel::kScalar);

// ProcessBlock for inputs whose every sample is already finite: the kernel
// and the state check without the input guard. The adapter checks each host
// sample once on its way in (and the reference after its gain), so its
// blocks need no second pass.
std::int32_t ProcessCheckedBlock(EngineCore& core, float* primary, const float* reference,
                                 float* scratch, std::int32_t n, Kernel kernel = Kernel::kScalar);

// The block kernel alone, as ProcessBlock runs it between the guard and the
// check: to measure what the two cost.
std::int32_t ProcessBlockKernel(EngineCore& core, float* primary, const float* reference,
                                float* scratch, std::int32_t n, Kernel kernel = Kernel::kScalar);
std::int32_t BypassBlock(EngineCore& core, float* primary, float* scratch, std::int32_t n);

}  // namespace zvk
