// The vector kernel of the block pipeline and the run-time choice of it.
// The scalar kernel in pipeline.cc is the reference: the vector kernel
// gives the same bits for the same blocks, only faster.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"
#include "engine/lane_plan.h"

namespace zvk {

// True when the build includes the vector kernel (CMake option
// ZVK_FAST_PATH) and the processor runs AVX2.
bool VectorKernelAvailable();

// One block of an enabled, configured engine, as the scalar kernel runs it.
// Only for VectorKernelAvailable() and a plan that PrepareLanePlan accepted.
std::int32_t RunVectorKernel(EngineCore& core, LanePlan& plan, float* primary, float* reference,
                             float* scratch, std::int32_t n);

}  // namespace zvk
