#include "engine/analysis.h"

#include <math.h>

#include <cassert>
#include <cmath>
#include <cstdint>

#include "engine/filters.h"
#include "engine/history_deviation.h"
#include "engine/stereo_link.h"

namespace zvk {
namespace {

constexpr float kRmsNew = 0.25f;
constexpr float kRmsOld = 0.75f;
constexpr float kRatioNew = 0.15f;
constexpr float kRatioOld = 0.85f;
constexpr float kRmsGuard = 0.00001f;
constexpr float kLevelScale = 32768.0f;
constexpr float kLevelExponent = 0.18f;
constexpr float kLevelOffset = 6.0f;
constexpr float kDeviationRelease = 0.99f;
constexpr float kDeviationNew = 0.01f;

AnalysisChannel& ChannelFor(EngineCore& core, AnalysisKind kind) {
  return kind == AnalysisKind::Reference ? core.referenceAnalysis : core.primaryAnalysis;
}

// Every rate's lagCount is at most 14; a release build caps a damaged one
// at the 16 lag sums there are.
std::int32_t LagsOf(const EngineCore& core) {
  assert(core.lagCount < kMaxLagSums && "AnalyzeBlock: lagCount beyond the 16 lag sums");
  return core.lagCount < kMaxLagSums ? core.lagCount : kMaxLagSums - 1;
}

}  // namespace

float AnalyzeBlock(EngineCore& core, const float* input, float* scratch, std::int32_t n,
                   AnalysisKind kind) {
  // The reference is measured above 500 Hz, on a copy so that the block
  // itself reaches the rest of the pipeline unfiltered.
  const float* y = input;
  if (kind == AnalysisKind::Reference) {
    for (std::int32_t i = 0; i < n; ++i) scratch[i] = input[i];
    RunBiquad(scratch, scratch, n, core.analysisFilter, core.analysisFilterState[0]);
    RunBiquad(scratch, scratch, n, core.analysisFilter + kSectionFloats,
              core.analysisFilterState[1]);
    y = scratch;
  }

  float sums[kMaxLagSums] = {};
  FormLagSums(core, y, n, sums);
  return FinishAnalysis(core, kind, sums, n);
}

void FormLagSums(const EngineCore& core, const float* y, std::int32_t n, float* sums) {
  // Lag sums in order; the lag-0 sum is the energy, formed in any case.
  const std::int32_t lags = LagsOf(core);
  for (std::int32_t k = 0; k < kMaxLagSums; ++k) sums[k] = 0.0f;
  for (std::int32_t k = 0; k <= lags || k == 0; ++k) {
    float sum = 0.0f;
    for (std::int32_t i = 0; i < n - k; ++i) sum = sum + y[i] * y[i + k];
    sums[k] = sum;
  }
}

namespace {

// The block's level from its lag sums; updates the kind's RMS and ratio.
float BlockLevel(const EngineCore& core, AnalysisChannel& state, const float* sums,
                 std::int32_t n) {
  const float energy = sums[0];
  state.rms = std::sqrt(energy / static_cast<float>(n)) * kRmsNew + state.rms * kRmsOld;

  // Lag sums weighted for a 64-frame block whatever n is.
  const std::int32_t lags = LagsOf(core);
  float lagSum[kMaxLagSums] = {};
  for (std::int32_t k = 0; k <= lags; ++k) lagSum[k] = std::fabs(sums[k]) * core.lagWeight[k];
  float sideLags = 0.0f;
  for (std::int32_t k = 1; k <= lags; ++k) sideLags = sideLags + lagSum[k];
  const float ratio = (2.0f * sideLags + lagSum[0]) / (state.rms + kRmsGuard);

  state.ratio = ratio * kRatioNew + state.ratio * kRatioOld;
  // The C library's single-precision powf, not a faster approximation:
  // the level is compared against fixed boundaries.
  return powf(state.ratio * kLevelScale, kLevelExponent) - kLevelOffset;
}

bool HistoryFull(const AnalysisChannel& state) { return state.historyCount >= kHistoryLength; }

// The oldest level of a full history leaves, the block's level enters.
void ShiftIn(AnalysisChannel& state, float blockLevel) {
  for (int i = 0; i + 1 < kHistoryLength; ++i) state.history[i] = state.history[i + 1];
  state.history[kHistoryLength - 1] = blockLevel;
}

// Instant rise, slow fall.
void FollowDeviation(AnalysisChannel& state, float d) {
  if (d > state.deviation) {
    state.deviation = d;
  } else {
    state.deviation = state.deviation * kDeviationRelease + d * kDeviationNew;
  }
}

// A history still filling takes the level in the next slot and keeps the
// deviation; a full one shifts it in and follows its deviation.
void RecordLevel(AnalysisChannel& state, float blockLevel) {
  if (!HistoryFull(state)) {
    const std::int32_t slot = state.historyCount < 0 ? 0 : state.historyCount;
    state.history[slot] = blockLevel;
    state.historyCount = slot + 1;
    return;
  }
  const float d = ShiftedHistoryDeviation(state.history, blockLevel);
  ShiftIn(state, blockLevel);
  FollowDeviation(state, d);
}

}  // namespace

float FinishAnalysis(EngineCore& core, AnalysisKind kind, const float* sums, std::int32_t n) {
  AnalysisChannel& state = ChannelFor(core, kind);
  const float blockLevel = BlockLevel(core, state, sums, n);
  RecordLevel(state, blockLevel);
  return blockLevel;
}

float FinishBothAnalyses(EngineCore& core, const float* referenceSums, const float* primarySums,
                         std::int32_t n) {
  AnalysisChannel& reference = core.referenceAnalysis;
  AnalysisChannel& primary = core.primaryAnalysis;
  const float referenceLevel = BlockLevel(core, reference, referenceSums, n);
  const float primaryLevel = BlockLevel(core, primary, primarySums, n);
  if (HistoryFull(reference) && HistoryFull(primary)) {
    float referenceDeviation = 0.0f;
    float primaryDeviation = 0.0f;
    ShiftedHistoryDeviations(reference.history, referenceLevel, primary.history, primaryLevel,
                             referenceDeviation, primaryDeviation);
    ShiftIn(reference, referenceLevel);
    ShiftIn(primary, primaryLevel);
    FollowDeviation(reference, referenceDeviation);
    FollowDeviation(primary, primaryDeviation);
  } else {
    RecordLevel(reference, referenceLevel);
    RecordLevel(primary, primaryLevel);
  }
  return primaryLevel;
}

float FinishLinkedAnalysis(EngineCore& core, AnalysisChannel& second, const float* firstSums,
                           const float* secondSums, std::int32_t n) {
  const float firstLevel = BlockLevel(core, core.primaryAnalysis, firstSums, n);
  const float secondLevel = BlockLevel(core, second, secondSums, n);
  const float level = LouderOf(firstLevel, secondLevel);
  RecordLevel(core.primaryAnalysis, level);
  return level;
}

}  // namespace zvk
