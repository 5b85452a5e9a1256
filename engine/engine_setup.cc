/*
 * Brings the engine records up in a fixed order, clearing them before the rate is set up.
 */
#include "engine/engine_setup.h"

#include <cstdint>

namespace zvk {

void SetUpEngine(EngineCore& core, RateRecord& config, SetupRateRoutine setupRate,
                 bool restoreDefaults) {
  ResetEngine(core);
  if (restoreDefaults) ResetControls(core);
  setupRate(core, config);
  // Last because it reads lagCount, which neither reset writes.
  FillLagWeights(core);
}

void FillLagWeights(EngineCore& core) {
  // Divided in double and rounded once to float.
  for (std::int32_t i = 0; i <= core.lagCount && i < kLagWeightCount; ++i) {
    core.lagWeight[i] = static_cast<float>(1.0 / static_cast<double>(kMaxBlockFrames - i));
  }
}

}  // namespace zvk
