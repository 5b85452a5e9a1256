/*
 * Puts the core into its defaults along two paths that share the helpers for switches, gains and
 * detector settings. The full reset also drops the links to the rate record and detector block,
 * and clears analysis and filter state through three stage resets. The control reset keeps those
 * links and that state, so it has to bring the attached block and the lane plan back in line with
 * the restored controls.
 */
#include "engine/engine_state.h"

#include "engine/detector_derivation.h"
#include "engine/fixed_reciprocal.h"
#include "engine/lane_plan.h"
#include "engine/tables/gain_state_tables.h"

namespace zvk {
namespace {

constexpr float kDefaultSensitivity = 0.78f;
constexpr float kDefaultCeiling = 0.88f;
constexpr float kDefaultLevel = 1.0f;

// The user controls shared by both resets.
void ResetUserSwitchesAndGains(EngineCore& core) {
  core.enabled = 1;
  core.limiterEnabled = 1;
  core.extraBandEnabled = 0;
  core.inputGain = 1.0f;
  core.postGain = 1.0f;
  core.bypassGain = 1.0f;
}

void ResetDetectorSettings(LevelDetector& detector) {
  detector.enabled = 1;
  detector.sensitivity = kDefaultSensitivity;
  detector.ceiling = kDefaultCeiling;
  detector.fixedMix = 1.0f;
  detector.mixOffset = 0.0f;
}

void ResetChannel(AnalysisChannel& channel) {
  channel.rms = 0.0f;
  channel.ratio = 0.0f;
  for (float& value : channel.history) value = 0.0f;
  channel.historyCount = 0;
  channel.deviation = 0.0f;
  channel.fluctuation = 0.0f;
}

}  // namespace

void ResetEngine(EngineCore& core) {
  ResetUserSwitchesAndGains(core);
  core.rateRecord = nullptr;

  // Detach first, so that the level below is only stored.
  core.detector.block = nullptr;
  ResetDetectorSettings(core.detector);
  SetDetectorLevel(core.detector, kDefaultLevel);
  core.detector.referenceScale = 1.0f;

  core.referenceAnalysisEnabled = 1;
  core.primaryAnalysisEnabled = 1;
  core.referenceFilterEnabled = 1;
  core.analysisCounter = 1;
  core.analysisPeriod = 1;

  core.referenceDivisor = 1.0f;
  // With no integer bits the quotient saturates at 2^23 - 1, so this stores 1 - 2^-23, just under
  // 1.
  core.referenceDivisorInverse = FixedReciprocal(0, 1.0f);

  ResetReferenceAnalysis(core);
  ResetPrimaryAnalysis(core);
  ResetReferenceFilter(core);

  // Both gain-state machines start with the threshold they take after a low fluctuation reading:
  // reference idle, primary steady.
  core.referenceThreshold = kReferenceIdleThreshold;
  core.primaryThreshold = kPrimarySteadyThreshold;
  // lagCount, analysisFilter, referenceFilter and lagWeight belong to the
  // rate setup and initialisation, which run after this reset.
}

void ResetReferenceAnalysis(EngineCore& core) {
  for (BiquadState& state : core.analysisFilterState) state = BiquadState{0.0f, 0.0f};
  ResetChannel(core.referenceAnalysis);
}

void ResetPrimaryAnalysis(EngineCore& core) {
  ResetChannel(core.primaryAnalysis);
  core.primaryLevel = 0.0f;
}

void ResetReferenceFilter(EngineCore& core) { core.referenceFilterState = BiquadState{0.0f, 0.0f}; }

void ResetControls(EngineCore& core) {
  ResetUserSwitchesAndGains(core);
  ResetDetectorSettings(core.detector);
  // The block's ceiling follows the setting restored just above, so this comes after
  // ResetDetectorSettings; with no block attached the setting is only stored.
  if (core.detector.block != nullptr) {
    DerivePrimaryCeiling(*core.detector.block, core.detector.ceiling);
  }
  SetDetectorLevel(core.detector, kDefaultLevel);
  core.detector.referenceScale = 1.0f;
  BuildLanePlan(core);  // band 6 is off again
}

}  // namespace zvk
