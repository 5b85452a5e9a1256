#include "engine/pipeline.h"

#include <cstdint>

#include "engine/analysis.h"
#include "engine/filters.h"
#include "engine/level_detector.h"
#include "engine/multiband.h"
#include "engine/tables/pipeline_tables.h"

namespace zvk {
namespace {

// Hysteresis thresholds of the two gain-state machines.
constexpr float kReferenceIdleThreshold = 0.55f;
constexpr float kReferenceHoldThreshold = 0.35f;
constexpr float kPrimarySteadyThreshold = 0.45f;
constexpr float kPrimaryFluctuatingThreshold = 0.25f;
// Keeps the primary machine fluctuating while the primary is not analysed.
constexpr float kUnanalysedPrimaryMargin = 0.001f;

std::int32_t GainStateForLevel(float primaryLevel) {
  for (std::int32_t state = 0; state < kHoldGainState; ++state) {
    if (primaryLevel > gainStateBoundary[state]) return state;
  }
  return kHoldGainState;  // also for not-a-number
}

// Analyses both inputs as they arrive and runs the two state machines;
// returns the reference scale of this block.
float ChooseReferenceScale(EngineCore& core, const float* primary, const float* reference,
                           float* scratch, std::int32_t n) {
  float b = 1.0f;
  std::int32_t state = 0;

  if (core.referenceAnalysisEnabled != 0) {
    core.analysisCounter = core.analysisCounter + 1;
    if (core.analysisCounter >= core.analysisPeriod) {
      float unusedLevel = 0.0f;
      AnalyzeBlock(core, reference, scratch, n, core.referenceFluctuation, unusedLevel,
                   AnalysisKind::Reference);
      core.analysisCounter = 0;
    }
  } else {
    core.referenceFluctuation = 0.0f;
  }
  if (core.primaryAnalysisEnabled != 0) {
    AnalyzeBlock(core, primary, scratch, n, core.primaryFluctuation, core.primaryLevel,
                 AnalysisKind::Primary);
  } else {
    core.primaryFluctuation = core.primaryThreshold + kUnanalysedPrimaryMargin;
  }

  // Written as "threshold >= reading" so that a not-a-number reading
  // takes the second branch.
  if (core.referenceThreshold >= core.referenceFluctuation) {
    core.referenceThreshold = kReferenceIdleThreshold;
    if (core.primaryThreshold >= core.primaryFluctuation) {
      core.primaryThreshold = kPrimarySteadyThreshold;
      state = GainStateForLevel(core.primaryLevel);
    } else {
      core.primaryThreshold = kPrimaryFluctuatingThreshold;
      state = 0;
    }
  } else {
    b = core.referenceDivisorInverse;
    core.referenceThreshold = kReferenceHoldThreshold;
    state = kHoldGainState;
  }
  return b * referenceCut[state];
}

}  // namespace

std::int32_t ProcessBlock(EngineCore& core, float* primary, float* reference, float* scratch,
                          std::int32_t n) {
  if (core.enabled == 0) return BypassBlock(core, primary, scratch, n);
  // Switched on before any rate was set up: nothing to filter with, so the
  // block passes unchanged.
  if (core.rateConfig == nullptr || core.detector.block == nullptr ||
      core.analysisFilter == nullptr || core.referenceFilter == nullptr) {
    return 0;
  }

  float referenceScale = referenceCut[0];
  if (core.detector.enabled != 0 && n > core.lagCount + 1) {
    referenceScale = ChooseReferenceScale(core, primary, reference, scratch, n);
  }
  core.detector.referenceScale = referenceScale;

  for (std::int32_t i = 0; i < n; ++i) primary[i] = primary[i] * core.inputGain;
  if (core.referenceFilterEnabled != 0) {
    RunBiquad(reference, reference, n, core.referenceFilter, core.referenceFilterState);
  }

  float* gainCurve = scratch;
  float* mixCurve = scratch + n;
  RunDetector(core.detector, primary, reference, mixCurve, gainCurve, scratch + 2 * n, n);
  for (std::int32_t i = 0; i < n; ++i) gainCurve[i] = gainCurve[i] * core.postGain;

  MultibandSection(core, primary, mixCurve, gainCurve, scratch + 2 * n, n);
  return 0;
}

std::int32_t BypassBlock(EngineCore& core, float* primary, float* /*scratch*/, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) primary[i] = primary[i] * core.bypassGain;
  return 0;
}

}  // namespace zvk
