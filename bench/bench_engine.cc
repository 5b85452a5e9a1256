#include "bench/bench_engine.h"

#include <cstdint>
#include <memory>

#include "engine/pipeline.h"

namespace zvk_bench {

std::unique_ptr<BenchEngine> MakeEngine(zvk::SetupRateRoutine setup) {
  auto engine = std::make_unique<BenchEngine>();
  zvk::ResetEngine(engine->core);
  setup(engine->core, engine->rateConfig);
  // The lag weights as initialisation fills them: one over the number of
  // products at each lag in a 64-frame block.
  for (std::int32_t i = 0; i <= engine->core.lagCount && i < zvk::kLagWeightCount; ++i) {
    engine->core.lagWeight[i] =
        static_cast<float>(1.0 / static_cast<double>(zvk::kMaxBlockFrames - i));
  }
  return engine;
}

void WarmUp(BenchEngine& engine, const float* primary, const float* reference,
            std::int32_t frames) {
  float block[zvk::kMaxBlockFrames];
  float side[zvk::kMaxBlockFrames];
  for (std::int32_t first = 0; first + zvk::kMaxBlockFrames <= frames;
       first += zvk::kMaxBlockFrames) {
    for (std::int32_t k = 0; k < zvk::kMaxBlockFrames; ++k) {
      block[k] = primary[first + k];
      side[k] = reference != nullptr ? reference[first + k] : 0.0f;
    }
    zvk::ProcessBlock(engine.core, block, side, engine.scratch, zvk::kMaxBlockFrames);
  }
}

}  // namespace zvk_bench
