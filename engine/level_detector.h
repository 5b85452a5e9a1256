// Level detector: turns the reference level, weighed against the primary
// level, into a per-sample gain curve (1..4) and mix curve (mixOffset..1).
#pragma once

#include <cstdint>

namespace zvk {

// The smoother states the detector flushes in turn, one per block.
inline constexpr int kDetectorFlushCount = 3;

// Slope of the mix curve above the mix threshold: m = (envelope /
// mixThreshold - 1) * kMixSlope + mixOffset, at most 1.
inline constexpr float kMixSlope = 0.316f;

// The detector's per-rate block, the last field of RateConfig.
struct detectorBlock {
  float mixThreshold;
  float mixThresholdInverse;
  float gainThreshold;
  float gainThresholdInverse;
  float thresholdScale;
  float primaryCeiling;
  float smoothState1;  // reference envelope smoother (slowPole)
  float smoothState2;  // primary envelope smoother (slowPole)
  float smoothState3;  // gain-curve smoother (fastPole)
  const float* slowPole;  // {a, b} of the 0.2 Hz one-pole low-pass
  const float* fastPole;  // {a, b} of the 2.05 Hz one-pole low-pass
  float* flushTargets[kDetectorFlushCount];
  float** flushList;
  std::int32_t flushCursor;
  std::int32_t flushCount;
};

// The detector's settings, embedded in EngineCore.
struct LevelDetector {
  std::int32_t enabled;
  float sensitivity;
  float level;
  float ceiling;
  float fixedMix;
  float mixOffset;
  float referenceScale;
  struct detectorBlock* block;
};

// work holds 2n floats: reference envelope [0, n), primary envelope [n, 2n).
std::int32_t RunDetector(LevelDetector& detector, const float* primary, const float* reference,
                         float* mix, float* gain, float* work, std::int32_t n);

// Copies the settings of source into target (which may be the same record)
// and re-derives the block's thresholds when target has a block.
void ApplyDetectorSettings(LevelDetector& target, const LevelDetector& source);

std::int32_t SetDetectorLevel(LevelDetector& detector, float x);

// The tiny-value flush of the block's next smoother state, in turn; the
// last step of every RunDetector.
void FlushDetectorState(detectorBlock& block);

}  // namespace zvk
