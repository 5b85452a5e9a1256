#include "engine/level_detector.h"

#include <cmath>

#include "engine/clamp_setting.h"
#include "engine/detector_derivation.h"
#include "engine/detector_step.h"
#include "engine/engine_constants.h"
#include "engine/fixed_reciprocal.h"
#include "engine/tiny_flush.h"

namespace zvk {
namespace {

// The thresholds' inverses have 11 integer bits: a threshold as small as
// 1/2048 still gets a finite inverse.
constexpr std::int32_t kInverseIntegerBits = 11;
constexpr float kMaxLevel = 16.0f;  // +24 dB, the detector's share of the reference gain

// thresholdScale = 1 / (kLevelThresholdFactor * level): at the default
// level of 1 both thresholds start from a quarter of full scale.
constexpr float kLevelThresholdFactor = 4.0f;
// How far full sensitivity lowers each threshold below thresholdScale: the
// mix threshold to 23 % of it (0.77 as the nearest float, 0.76999998), the
// gain threshold to 1/32 of it (0.96875 = 31/32, exact).
constexpr float kMixThresholdReach = 0.77f;
constexpr float kGainThresholdReach = 0.96875f;
// primaryCeiling = (ceiling + 1) * kPrimaryCeilingStep, the nearest float to
// 0.1923077 (about 5/26): ceiling 0..1 maps onto 0.1923077..0.3846154.
constexpr float kPrimaryCeilingStep = 0.1923077f;

}  // namespace

void DeriveThresholds(DetectorBlock& block, float sensitivity) {
  block.mixThreshold = (1.0f - sensitivity * kMixThresholdReach) * block.thresholdScale;
  block.mixThresholdInverse = FixedReciprocal(kInverseIntegerBits, block.mixThreshold);
  block.gainThreshold = (1.0f - sensitivity * kGainThresholdReach) * block.thresholdScale;
  block.gainThresholdInverse = FixedReciprocal(kInverseIntegerBits, block.gainThreshold);
}

void DerivePrimaryCeiling(DetectorBlock& block, float ceiling) {
  block.primaryCeiling = ceiling * kPrimaryCeilingStep + kPrimaryCeilingStep;
}

void RunDetector(LevelDetector& detector, const float* primary, const float* reference, float* mix,
                 float* gain, float* work, std::int32_t n) {
  float* referenceEnvelope = work;
  float* primaryEnvelope = work + (n > 0 ? n : 0);
  DetectorSteps steps(detector, detector.referenceScale);
  for (std::int32_t i = 0; i < n; ++i) {
    const DetectorFrame frame = steps.Step(reference[i], primary[i]);
    referenceEnvelope[i] = frame.referenceEnvelope;
    primaryEnvelope[i] = frame.primaryEnvelope;
    mix[i] = frame.mix;
    gain[i] = frame.gain;
  }
  steps.Finish();
}

void SetDetectorLevel(LevelDetector& detector, float x) {
  detector.level = ClampSetting(x, kMaxLevel);
  if (detector.block == nullptr) return;
  DetectorBlock& block = *detector.block;
  block.thresholdScale =
      FixedReciprocal(kInverseIntegerBits, kLevelThresholdFactor * detector.level);
  detector.sensitivity = ClampUnit(detector.sensitivity);
  DeriveThresholds(block, detector.sensitivity);
}

void ApplyDetectorSettings(LevelDetector& target, const LevelDetector& source) {
  target.enabled = source.enabled;

  target.sensitivity = ClampUnit(source.sensitivity);
  if (target.block != nullptr) DeriveThresholds(*target.block, target.sensitivity);

  target.ceiling = ClampUnit(source.ceiling);
  if (target.block != nullptr) DerivePrimaryCeiling(*target.block, target.ceiling);

  target.fixedMix = ClampUnit(source.fixedMix);
  target.mixOffset = ClampUnit(source.mixOffset);

  SetDetectorLevel(target, source.level);
  target.referenceScale = source.referenceScale;
}

void FlushDetectorState(DetectorState& state) {
  FlushInTurn(StateFloats(state), kDetectorFlushOrder.data(), kDetectorStateFloats,
              state.flushCursor, 1);
}

void ResetDetectorState(DetectorState& state, const float* fastPole) {
  state.referenceEnvelope = 0.0f;
  state.primaryEnvelope = 0.0f;
  state.gain = fastPole[1];
}

}  // namespace zvk
