/*
 * Runs a signal through the engine in full blocks and discards the output; a tail shorter than one
 * block is never fed.
 */
#include "bench/bench_engine.h"

#include <cstdint>

namespace zvk_bench {

void WarmUp(BenchEngine& engine, const float* primary, const float* reference,
            std::int32_t frames) {
  float block[zvk::kMaxBlockFrames];
  float side[zvk::kMaxBlockFrames];
  for (std::int32_t first = 0; first + zvk::kMaxBlockFrames <= frames;
       first += zvk::kMaxBlockFrames) {
    // Process works on copies, so the caller's const signals stay unchanged; a null reference
    // becomes silence.
    for (std::int32_t k = 0; k < zvk::kMaxBlockFrames; ++k) {
      block[k] = primary[first + k];
      side[k] = reference != nullptr ? reference[first + k] : 0.0f;
    }
    engine.Process(block, side, zvk::kMaxBlockFrames);
  }
}

}  // namespace zvk_bench
