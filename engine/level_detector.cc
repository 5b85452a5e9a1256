#include "engine/level_detector.h"

#include <cmath>

#include "engine/detector_derivation.h"
#include "engine/fixed_reciprocal.h"

namespace zvk {
namespace {

constexpr std::int32_t kInverseIntegerBits = 11;
constexpr float kMaxLevel = 16.0f;
constexpr float kMaxGain = 4.0f;
constexpr float kMixSlope = 0.316f;
constexpr float kTiny = 1e-15f;

// One-pole low-pass {a, b} run in place over n samples.
void Smooth(float* x, std::int32_t n, const float* pole, float& state) {
  const float a = pole[0];
  const float b = pole[1];
  float s = state;
  for (std::int32_t i = 0; i < n; ++i) {
    const float y = a * x[i] + s;
    s = a * x[i] + b * y;
    x[i] = y;
  }
  state = s;
}

// Checks one smoother state per call, in turn, so that the recursions never
// linger in the subnormal range.
void FlushNextState(detectorBlock& block) {
  if (block.flushList == nullptr || block.flushCount <= 0) return;
  if (block.flushCursor < 0 || block.flushCursor >= block.flushCount) block.flushCursor = 0;
  float* state = block.flushList[block.flushCursor];
  if (*state > -kTiny && *state < kTiny) *state = 0.0f;
  block.flushCursor = block.flushCursor + 1;
  if (block.flushCursor >= block.flushCount) block.flushCursor = 0;
}

}  // namespace

void DeriveThresholds(detectorBlock& block, float sensitivity) {
  block.mixThreshold = (1.0f - sensitivity * 0.77f) * block.thresholdScale;
  block.mixThresholdInverse = FixedReciprocal(kInverseIntegerBits, block.mixThreshold);
  block.gainThreshold = (1.0f - sensitivity * 0.96875f) * block.thresholdScale;
  block.gainThresholdInverse = FixedReciprocal(kInverseIntegerBits, block.gainThreshold);
}

void DerivePrimaryCeiling(detectorBlock& block, float ceiling) {
  block.primaryCeiling = ceiling * 0.1923077f + 0.1923077f;
}

std::int32_t RunDetector(LevelDetector& detector, const float* primary, const float* reference,
                         float* mix, float* gain, float* work, std::int32_t n) {
  detectorBlock& block = *detector.block;
  float* referenceEnvelope = work;
  float* primaryEnvelope = work + (n > 0 ? n : 0);

  // A NaN sensitivity compares unequal to 0 but must count as 0.
  const bool rectify =
      detector.enabled != 0 && detector.sensitivity != 0.0f && !std::isnan(detector.sensitivity);
  for (std::int32_t i = 0; i < n; ++i) {
    referenceEnvelope[i] = rectify ? std::fabs(reference[i]) * detector.referenceScale : 0.0f;
  }
  Smooth(referenceEnvelope, n, block.slowPole, block.smoothState1);

  const float restingMix = detector.enabled != 0 ? detector.mixOffset : detector.fixedMix;
  for (std::int32_t i = 0; i < n; ++i) {
    if (referenceEnvelope[i] > block.mixThreshold) {
      float m = (referenceEnvelope[i] * block.mixThresholdInverse - 1.0f) * kMixSlope +
                detector.mixOffset;
      if (m > 1.0f) m = 1.0f;
      mix[i] = m;
    } else {
      mix[i] = restingMix;
    }
  }

  for (std::int32_t i = 0; i < n; ++i) primaryEnvelope[i] = std::fabs(primary[i]);
  Smooth(primaryEnvelope, n, block.slowPole, block.smoothState2);

  // The gain follows the reference only while the primary is quiet enough;
  // otherwise it holds its last value of this block (1.0 at the start).
  float held = 1.0f;
  for (std::int32_t i = 0; i < n; ++i) {
    if (referenceEnvelope[i] > block.gainThreshold && primaryEnvelope[i] < block.primaryCeiling) {
      held = referenceEnvelope[i] * block.gainThresholdInverse;
      if (held > kMaxGain) held = kMaxGain;
    }
    gain[i] = held;
  }
  Smooth(gain, n, block.fastPole, block.smoothState3);

  FlushNextState(block);
  return 0;
}

std::int32_t SetDetectorLevel(LevelDetector& detector, float x) {
  detector.level = ClampSetting(x, kMaxLevel);
  if (detector.block == nullptr) return 0;
  detectorBlock& block = *detector.block;
  block.thresholdScale = FixedReciprocal(kInverseIntegerBits, 4.0f * detector.level);
  detector.sensitivity = ClampSetting(detector.sensitivity, 1.0f);
  DeriveThresholds(block, detector.sensitivity);
  return 0;
}

void ApplyDetectorSettings(LevelDetector& target, const LevelDetector& source) {
  target.enabled = source.enabled;

  target.sensitivity = ClampSetting(source.sensitivity, 1.0f);
  if (target.block != nullptr) DeriveThresholds(*target.block, target.sensitivity);

  target.ceiling = ClampSetting(source.ceiling, 1.0f);
  if (target.block != nullptr) DerivePrimaryCeiling(*target.block, target.ceiling);

  target.fixedMix = ClampSetting(source.fixedMix, 1.0f);
  target.mixOffset = ClampSetting(source.mixOffset, 1.0f);

  SetDetectorLevel(target, source.level);
  target.referenceScale = source.referenceScale;
}

}  // namespace zvk
