// Test-only: one engine as an instance holds it (core, rate record and
// scratch area), set up for one rate through the engine's own set-up, for
// the engine tests, the benchmarks and the tools' tests.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/engine_state.h"
#include "engine/rate_record.h"

namespace zvk_fixture {

struct Engine {
  zvk::EngineCore core{};
  zvk::RateRecord rateRecord{};
  float scratch[zvk::kScratchFloats] = {};

  // ProcessBlock over one block of n frames with this engine's scratch, on
  // the scalar kernel.
  std::int32_t Process(float* primary, const float* reference, std::int32_t n);
  // The same on the vector kernel where the lane plan allows it.
  std::int32_t ProcessVector(float* primary, const float* reference, std::int32_t n);
};

// Zero-filled records, then SetUpEngine for the rate (no control reset), as
// an instance's first Initialize does. On the heap because the records
// point into each other and must not move.
std::unique_ptr<Engine> MakeEngine(zvk::SetupRateRoutine setupRate);

}  // namespace zvk_fixture
