// Signal analysis: a compressed correlation level per block and its
// fluctuation over the last ten analyses.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

namespace zvk {

enum class AnalysisKind { Reference, Primary };

// One analysis of a block: the lag sums of input, then FinishAnalysis;
// returns the block's level. n must satisfy lagCount + 1 < n <= 64.
// scratch (n floats) is overwritten for the reference kind.
float AnalyzeBlock(EngineCore& core, const float* input, float* scratch, std::int32_t n,
                   AnalysisKind kind);

// Lag sums an analysis keeps: lags 0..15.
inline constexpr int kMaxLagSums = 16;

// The rest of one analysis once its lag sums are known, for a kernel that
// forms them its own way: sums[k] is the in-order sum over i < n - k of
// y[i] * y[i + k] for k = 0..lagCount (sums[0] is also the energy). Updates
// the kind's RMS, ratio, history and deviation in core and returns the
// block's level; the fluctuation is the kind's deviation afterwards.
float FinishAnalysis(EngineCore& core, AnalysisKind kind, const float* sums, std::int32_t n);

// FinishAnalysis of the reference, then of the primary, with the same
// results, the two run side by side so that neither's chain of dependent
// steps waits for the other's; returns the primary's level.
float FinishBothAnalyses(EngineCore& core, const float* referenceSums, const float* primarySums,
                         std::int32_t n);

}  // namespace zvk
