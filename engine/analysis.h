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

// The lag sums of y over n frames as AnalyzeBlock forms them: sums[k] for
// k = 0..lagCount, the rest of the kMaxLagSums left 0.
void FormLagSums(const EngineCore& core, const float* y, std::int32_t n, float* sums);

// The primary analysis of a stereo programme from both channels' lag sums:
// each channel's block level from its own RMS and ratio (the first
// channel's in core.primaryAnalysis, the second's in second), the louder of
// the two as the programme's level, which alone enters the history and its
// deviation in core.primaryAnalysis. Returns that level. With the same
// sums for both channels and the same RMS and ratio in both states, the
// result and the state are those of FinishAnalysis on the primary.
float FinishLinkedAnalysis(EngineCore& core, AnalysisChannel& second, const float* firstSums,
                           const float* secondSums, std::int32_t n);

}  // namespace zvk
