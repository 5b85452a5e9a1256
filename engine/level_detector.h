// Level detector: turns the reference level, weighed against the primary
// level, into a per-sample gain curve (1..4) and mix curve (mixOffset..1).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zvk {

// Slope of the mix curve above the mix threshold: m = (envelope /
// mixThreshold - 1) * kMixSlope + mixOffset, at most 1.
inline constexpr float kMixSlope = 0.316f;

// The detector's three one-pole smoothers and the cursor of their
// tiny-value flush, one state per block in turn, in field order.
struct DetectorState {
  float referenceEnvelope;   // reference envelope smoother (slowPole)
  float primaryEnvelope;     // primary envelope smoother (slowPole)
  float gain;                // gain-curve smoother (fastPole)
  std::int32_t flushCursor;  // the smoother the next block flushes, 0..2
};
inline constexpr int kDetectorStateFloats = 3;
static_assert(offsetof(DetectorState, flushCursor) == kDetectorStateFloats * sizeof(float),
              "the smoothers of DetectorState lie back to back");
inline constexpr std::array<std::uint8_t, kDetectorStateFloats> kDetectorFlushOrder = {0, 1, 2};
inline float* StateFloats(DetectorState& state) { return &state.referenceEnvelope; }

// Both envelopes at 0 and the gain-curve smoother at the fast pair's b, so
// that its first output for a resting gain of 1 is a + b, close to 1,
// instead of a ramp up from silence: the state the rate setup gives the
// smoothers and the state check returns them to. The flush cursor goes on
// in its turn; the rate setup starts it at 0.
void ResetDetectorState(DetectorState& state, const float* fastPole);

// The detector's per-rate block, part of the rate record: thresholds derived
// from the settings, the smoothers and the rate's two smoothing pairs.
struct DetectorBlock {
  float mixThreshold;
  float mixThresholdInverse;
  float gainThreshold;
  float gainThresholdInverse;
  float thresholdScale;
  float primaryCeiling;
  DetectorState state;
  const float* slowPole;  // {a, b} of the 0.2 Hz one-pole low-pass
  const float* fastPole;  // {a, b} of the 2.05 Hz one-pole low-pass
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
  DetectorBlock* block;
};

// work holds 2n floats: reference envelope [0, n), primary envelope [n, 2n).
// Runs DetectorSteps over the block; primary is after the input gain.
void RunDetector(LevelDetector& detector, const float* primary, const float* reference, float* mix,
                 float* gain, float* work, std::int32_t n);

// Copies the settings of source into target (which may be the same record)
// and re-derives the block's thresholds when target has a block.
void ApplyDetectorSettings(LevelDetector& target, const LevelDetector& source);

void SetDetectorLevel(LevelDetector& detector, float x);

// The tiny-value flush of the next smoother, in turn; the last step of
// every RunDetector.
void FlushDetectorState(DetectorState& state);

}  // namespace zvk
