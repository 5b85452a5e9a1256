// Bringing an engine up for one rate: everything an instance's
// initialisation does to its engine records, in its order.
#pragma once

#include "engine/engine_state.h"
#include "engine/rate_record.h"

namespace zvk {

// The full reset, then the control reset when restoreDefaults is set, then
// the rate's setup, then the analysis lag weights. core and config must stay
// where they are afterwards: the records point into each other.
void SetUpEngine(EngineCore& core, RateRecord& config, SetupRateRoutine setupRate,
                 bool restoreDefaults);

// lagWeight[i] = 1/(64 - i) for i = 0..lagCount: the analysis scales its sum
// at lag i by the number of products at that lag in a 64-frame block.
void FillLagWeights(EngineCore& core);

}  // namespace zvk
