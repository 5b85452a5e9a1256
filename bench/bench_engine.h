// One engine as an instance holds it: core, rate record and scratch area,
// set up for one rate the way the adapter initialises it.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/engine_state.h"
#include "engine/rate_config.h"

namespace zvk_bench {

struct BenchEngine {
  zvk::EngineCore core{};
  zvk::RateConfig rateConfig{};
  float scratch[zvk::kScratchFloats] = {};
};

// Heap-allocated because the records point into each other and must not move.
std::unique_ptr<BenchEngine> MakeEngine(zvk::SetupRateRoutine setup);

// Runs ProcessBlock over primary and reference (reference null: silence) in
// 64-frame blocks, so that the adaptive state is what it is mid-stream.
void WarmUp(BenchEngine& engine, const float* primary, const float* reference,
            std::int32_t frames);

}  // namespace zvk_bench
