// Signal analysis: a compressed correlation level per block and its
// fluctuation over the last ten analyses.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

namespace zvk {

enum class AnalysisKind { Reference, Primary };

// n must satisfy lagCount + 1 < n <= 64. scratch (n floats) is overwritten
// for the reference kind.
std::int32_t AnalyzeBlock(EngineCore& core, const float* input, float* scratch, std::int32_t n,
                          float& fluctuation, float& level, AnalysisKind kind);

}  // namespace zvk
