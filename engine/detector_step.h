// The level detector one frame at a time: the step both kernels take, so
// that its arithmetic is written once. A block is a DetectorSteps made from
// the detector, one Step per frame, then Finish.
//
// Per frame, with a the rectified reference (|reference| times the block's
// reference scale, or 0 while the detector does not rectify) and b the
// primary's magnitude:
//   reference envelope  slow one-pole low-pass of a
//   mix                 (envelope / mixThreshold - 1) * kMixSlope + mixOffset,
//                       at most 1, above the mix threshold; the resting mix below
//   primary envelope    slow one-pole low-pass of b
//   held gain           envelope / gainThreshold, at most kMaxGain, while the
//                       reference is above the gain threshold and the primary
//                       below its ceiling; otherwise the last one (1 at the
//                       start of every block)
//   gain                fast one-pole low-pass of the held gain
#pragma once

#include <cmath>

#include "engine/engine_constants.h"
#include "engine/level_detector.h"

namespace zvk {

// A NaN sensitivity compares unequal to 0 but must count as 0.
inline bool DetectorRectifies(const LevelDetector& detector) {
  return detector.enabled != 0 && detector.sensitivity != 0.0f && !std::isnan(detector.sensitivity);
}

// What one frame gives: both envelopes and both curves (the gain before the
// post gain).
struct DetectorFrame {
  float referenceEnvelope;
  float primaryEnvelope;
  float mix;
  float gain;
};

class DetectorSteps {
 public:
  // The detector's block must be attached; referenceScale is this block's.
  DetectorSteps(const LevelDetector& detector, float referenceScale)
      : block_(*detector.block),
        rectify_(DetectorRectifies(detector)),
        referenceScale_(referenceScale),
        restingMix_(detector.enabled != 0 ? detector.mixOffset : detector.fixedMix),
        mixOffset_(detector.mixOffset),
        slowA_(block_.slowPole[0]),
        slowB_(block_.slowPole[1]),
        fastA_(block_.fastPole[0]),
        fastB_(block_.fastPole[1]),
        referenceState_(block_.state.referenceEnvelope),
        primaryState_(block_.state.primaryEnvelope),
        gainState_(block_.state.gain) {}

  // reference as the detector reads it (after the reference low-pass),
  // primary after the input gain.
  DetectorFrame Step(float reference, float primary) {
    DetectorFrame frame;
    const float a = rectify_ ? std::fabs(reference) * referenceScale_ : 0.0f;
    frame.referenceEnvelope = slowA_ * a + referenceState_;
    referenceState_ = slowA_ * a + slowB_ * frame.referenceEnvelope;

    frame.mix = restingMix_;
    if (frame.referenceEnvelope > block_.mixThreshold) {
      frame.mix =
          (frame.referenceEnvelope * block_.mixThresholdInverse - 1.0f) * kMixSlope + mixOffset_;
      if (frame.mix > 1.0f) frame.mix = 1.0f;
    }

    const float b = std::fabs(primary);
    frame.primaryEnvelope = slowA_ * b + primaryState_;
    primaryState_ = slowA_ * b + slowB_ * frame.primaryEnvelope;

    if (frame.referenceEnvelope > block_.gainThreshold &&
        frame.primaryEnvelope < block_.primaryCeiling) {
      held_ = frame.referenceEnvelope * block_.gainThresholdInverse;
      if (held_ > kMaxGain) held_ = kMaxGain;
    }
    frame.gain = fastA_ * held_ + gainState_;
    gainState_ = fastA_ * held_ + fastB_ * frame.gain;
    return frame;
  }

  // The smoothers back into the block, then one of them flushed in turn.
  void Finish() {
    block_.state.referenceEnvelope = referenceState_;
    block_.state.primaryEnvelope = primaryState_;
    block_.state.gain = gainState_;
    FlushDetectorState(block_.state);
  }

 private:
  DetectorBlock& block_;
  bool rectify_;
  float referenceScale_, restingMix_, mixOffset_;
  float slowA_, slowB_, fastA_, fastB_;
  float referenceState_, primaryState_, gainState_;
  float held_ = 1.0f;
};

}  // namespace zvk
