// Which analyses a block runs and what follows from them, written once for
// both kernels: the gate (the detector on and a block longer than the lags),
// the reference's counter, and afterwards the fluctuation readings and the
// gain-state machines.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

namespace zvk {

struct AnalysisTurn {
  bool open;       // the gate: the block's reference scale is chosen afresh
  bool reference;  // the reference is analysed (every analysisPeriod blocks)
  bool primary;    // the primary is analysed
};

// Opens a block's turn; advances the reference's counter while the gate is
// open and its analysis is on.
AnalysisTurn OpenAnalyses(EngineCore& core, std::int32_t n);

// After the analyses of an open turn: both fluctuation readings (0 for a
// reference analysis switched off, just above the primary's threshold for a
// primary never analysed), the counter restarted, then the gain-state
// machines; returns the block's reference scale.
float CloseAnalyses(EngineCore& core, const AnalysisTurn& turn);

}  // namespace zvk
