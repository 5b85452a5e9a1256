/*
 * Stores the host's settings in the engine core and brings along whatever is derived from them.
 * Unit-range values are clamped before they are stored, so a getter returns the value in effect,
 * not the one passed in. Settings with derived data store first and derive second, because the
 * lane plan and the detector block are rebuilt from the stored state. Switches keep the integer
 * they are given.
 */
#include "engine/controls.h"

#include "engine/clamp_setting.h"
#include "engine/detector_derivation.h"
#include "engine/fixed_reciprocal.h"
#include "engine/lane_plan.h"

namespace zvk {

void SetEnabled(EngineCore& core, std::int32_t on) { core.enabled = on; }
std::int32_t GetEnabled(const EngineCore& core) { return core.enabled; }

// Gains end up in [0, 1]: 1.5 is stored as 1, while -0.2 and NaN are stored as 0.
void SetInputGain(EngineCore& core, float value) { core.inputGain = ClampUnit(value); }
float GetInputGain(const EngineCore& core) { return core.inputGain; }

void SetPostGain(EngineCore& core, float value) { core.postGain = ClampUnit(value); }
float GetPostGain(const EngineCore& core) { return core.postGain; }

void SetBypassGain(EngineCore& core, float value) { core.bypassGain = ClampUnit(value); }
float GetBypassGain(const EngineCore& core) { return core.bypassGain; }

// The lane plan runs band 6 in its lane or leaves it silent.
void SetExtraBandEnabled(EngineCore& core, std::int32_t on) {
  core.extraBandEnabled = on;
  // Must follow the store, since the plan is built from core and would otherwise reflect the old
  // switch.
  BuildLanePlan(core);
}
std::int32_t GetExtraBandEnabled(const EngineCore& core) { return core.extraBandEnabled; }

void SetLimiterEnabled(EngineCore& core, std::int32_t on) { core.limiterEnabled = on; }
std::int32_t GetLimiterEnabled(const EngineCore& core) { return core.limiterEnabled; }

// The detector's resting mix while it is switched off; while it is on, mixOffset takes that place.
void SetFixedMix(EngineCore& core, float value) { core.detector.fixedMix = ClampUnit(value); }
float GetFixedMix(const EngineCore& core) { return core.detector.fixedMix; }

void SetDetectorEnabled(EngineCore& core, std::int32_t on) { core.detector.enabled = on; }
std::int32_t GetDetectorEnabled(const EngineCore& core) { return core.detector.enabled; }

// Without an attached block only the setting is stored; the rate setup
// derives the thresholds from it later.
void SetSensitivity(EngineCore& core, float value) {
  core.detector.sensitivity = ClampUnit(value);
  if (core.detector.block != nullptr) {
    // Takes the clamped setting, so a NaN reaches the derivation as 0.
    DeriveThresholds(*core.detector.block, core.detector.sensitivity);
  }
}
float GetSensitivity(const EngineCore& core) { return core.detector.sensitivity; }

void SetCeiling(EngineCore& core, float value) {
  core.detector.ceiling = ClampUnit(value);
  if (core.detector.block != nullptr) {
    // The detector step compares against the block's primaryCeiling, not the setting, so a new
    // ceiling would not affect an attached block without this.
    DerivePrimaryCeiling(*core.detector.block, core.detector.ceiling);
  }
}
float GetCeiling(const EngineCore& core) { return core.detector.ceiling; }

// Serves as resting mix and as the curve's start: with the envelope at the mix threshold, (1 - 1)
// * kMixSlope + mixOffset gives mixOffset, so the mix does not jump there.
void SetMixOffset(EngineCore& core, float value) { core.detector.mixOffset = ClampUnit(value); }
float GetMixOffset(const EngineCore& core) { return core.detector.mixOffset; }

void SetLevel(EngineCore& core, float value) { SetDetectorLevel(core.detector, value); }
float GetLevel(const EngineCore& core) { return core.detector.level; }

void SetReferenceAnalysisEnabled(EngineCore& core, std::int32_t on) {
  core.referenceAnalysisEnabled = on;
}
std::int32_t GetReferenceAnalysisEnabled(const EngineCore& core) {
  return core.referenceAnalysisEnabled;
}

void SetPrimaryAnalysisEnabled(EngineCore& core, std::int32_t on) {
  core.primaryAnalysisEnabled = on;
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
void SetReferenceDivisor(EngineCore& core, float value) {
  core.referenceDivisor = value;
  // Kept in step with the divisor here; writing the field directly would leave a stale inverse.
  core.referenceDivisorInverse = FixedReciprocal(0, value);
}
float GetReferenceDivisor(const EngineCore& core) { return core.referenceDivisor; }

}  // namespace zvk
