// The vector kernel of the block pipeline and the run-time choice of it.
// The scalar kernel in pipeline.cc is the reference: the vector kernel
// gives the same bits for the same blocks, only faster.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

namespace zvk {

// True when the build includes the vector kernel (CMake option
// ZVK_FAST_PATH) and the processor runs AVX2.
bool VectorKernelAvailable();

// One block of an enabled, configured engine, as the scalar kernel runs it.
// Only where the rate record's lane plan names the vector kernel fastest.
std::int32_t RunVectorKernel(EngineCore& core, float* primary, float* reference, float* scratch,
                             std::int32_t n);

// The vector kernel's passes, in the order a block runs them.
enum KernelPass : int {
  kPassSetUp,      // the analysis gate and the copy of the primary
  kPassBank,       // the bank, the detection sums and the band gains (pass A)
  kPassTranspose,  // the bands to one row each
  kPassAnalysis,   // the lag sums with the detector, the analyses' end (passes B, C)
  kPassMixDown,    // band weights, mix-down and limiter (pass D)
  kPassFlush,      // the band states' tiny-value flush
  kKernelPasses
};

#if ZVK_KERNEL_PASS_TICKS
// Processor time-stamp ticks spent in each pass, summed over blocks. Only a
// build with the benchmark option ZVK_KERNEL_PASS_TICKS reads the clock; a
// benchmark hands the kernel a table to see where a block's time goes.
struct KernelPassTicks {
  std::uint64_t ticks[kKernelPasses];
  std::uint64_t frames;
};

// Null, or where every vector block of every engine adds its ticks; one
// benchmark thread at a time.
void SetKernelPassTable(KernelPassTicks* table);
#endif

}  // namespace zvk
