#include "engine/controls.h"

#include "engine/clamp_setting.h"
#include "engine/detector_derivation.h"
#include "engine/fixed_reciprocal.h"
#include "engine/lane_plan.h"

namespace zvk {

std::int32_t SetEnabled(EngineCore& core, std::int32_t on) {
  core.enabled = on;
  return 0;
}
std::int32_t GetEnabled(const EngineCore& core) { return core.enabled; }

std::int32_t SetInputGain(EngineCore& core, float value) {
  core.inputGain = ClampUnit(value);
  return 0;
}
float GetInputGain(const EngineCore& core) { return core.inputGain; }

std::int32_t SetPostGain(EngineCore& core, float value) {
  core.postGain = ClampUnit(value);
  return 0;
}
float GetPostGain(const EngineCore& core) { return core.postGain; }

std::int32_t SetBypassGain(EngineCore& core, float value) {
  core.bypassGain = ClampUnit(value);
  return 0;
}
float GetBypassGain(const EngineCore& core) { return core.bypassGain; }

// The lane plan runs band 6 in its lane or leaves it silent.
std::int32_t SetExtraBandEnabled(EngineCore& core, std::int32_t on) {
  core.extraBandEnabled = on;
  BuildLanePlan(core);
  return 0;
}
std::int32_t GetExtraBandEnabled(const EngineCore& core) { return core.extraBandEnabled; }

std::int32_t SetLimiterEnabled(EngineCore& core, std::int32_t on) {
  core.limiterEnabled = on;
  return 0;
}
std::int32_t GetLimiterEnabled(const EngineCore& core) { return core.limiterEnabled; }

std::int32_t SetFixedMix(EngineCore& core, float value) {
  core.detector.fixedMix = ClampUnit(value);
  return 0;
}
float GetFixedMix(const EngineCore& core) { return core.detector.fixedMix; }

std::int32_t SetDetectorEnabled(EngineCore& core, std::int32_t on) {
  core.detector.enabled = on;
  return 0;
}
std::int32_t GetDetectorEnabled(const EngineCore& core) { return core.detector.enabled; }

// Without an attached block only the setting is stored; the rate setup
// derives the thresholds from it later.
std::int32_t SetSensitivity(EngineCore& core, float value) {
  core.detector.sensitivity = ClampUnit(value);
  if (core.detector.block != nullptr) {
    DeriveThresholds(*core.detector.block, core.detector.sensitivity);
  }
  return 0;
}
float GetSensitivity(const EngineCore& core) { return core.detector.sensitivity; }

std::int32_t SetCeiling(EngineCore& core, float value) {
  core.detector.ceiling = ClampUnit(value);
  if (core.detector.block != nullptr) {
    DerivePrimaryCeiling(*core.detector.block, core.detector.ceiling);
  }
  return 0;
}
float GetCeiling(const EngineCore& core) { return core.detector.ceiling; }

std::int32_t SetMixOffset(EngineCore& core, float value) {
  core.detector.mixOffset = ClampUnit(value);
  return 0;
}
float GetMixOffset(const EngineCore& core) { return core.detector.mixOffset; }

std::int32_t SetLevel(EngineCore& core, float value) {
  SetDetectorLevel(core.detector, value);
  return 0;
}
float GetLevel(const EngineCore& core) { return core.detector.level; }

std::int32_t SetReferenceAnalysisEnabled(EngineCore& core, std::int32_t on) {
  core.referenceAnalysisEnabled = on;
  return 0;
}
std::int32_t GetReferenceAnalysisEnabled(const EngineCore& core) {
  return core.referenceAnalysisEnabled;
}

std::int32_t SetPrimaryAnalysisEnabled(EngineCore& core, std::int32_t on) {
  core.primaryAnalysisEnabled = on;
  return 0;
}
std::int32_t GetPrimaryAnalysisEnabled(const EngineCore& core) {
  return core.primaryAnalysisEnabled;
}

// The lane plan writes the low-pass lane's state back only while it is on.
void SetReferenceFilterEnabled(EngineCore& core, std::int32_t on) {
  core.referenceFilterEnabled = on;
  BuildLanePlan(core);
}
std::int32_t GetReferenceFilterEnabled(const EngineCore& core) {
  return core.referenceFilterEnabled;
}

// No range limit: the parameter map only passes 1.01 to 100.01.
std::int32_t SetReferenceDivisor(EngineCore& core, float value) {
  core.referenceDivisor = value;
  core.referenceDivisorInverse = FixedReciprocal(0, value);
  return 0;
}
float GetReferenceDivisor(const EngineCore& core) { return core.referenceDivisor; }

}  // namespace zvk
