/*
 * Both process calls hand ProcessBlock the same core and scratch area, so an engine comes from
 * MakeEngine before its first block.
 */
#include "tests/support/engine_fixture.h"

#include "engine/engine_setup.h"
#include "engine/pipeline.h"

namespace zvk_fixture {

std::int32_t Engine::Process(float* primary, const float* reference, std::int32_t n) {
  return zvk::ProcessBlock(core, primary, reference, scratch, n);
}

std::int32_t Engine::ProcessVector(float* primary, const float* reference, std::int32_t n) {
  return zvk::ProcessBlock(core, primary, reference, scratch, n, zvk::Kernel::kVector);
}

std::unique_ptr<Engine> MakeEngine(zvk::SetupRateRoutine setupRate) {
  auto engine = std::make_unique<Engine>();
  // Set-up runs only once the engine is at its final heap address, so pointers between its records
  // stay valid.
  zvk::SetUpEngine(engine->core, engine->rateRecord, setupRate, false);
  return engine;
}

}  // namespace zvk_fixture
