// The stereo vector kernel. The first channel's bank runs in the lanes the
// mono kernel gives it, with the reference's analysis high-pass (lane 7) and
// low-pass (stage 2, lane 6) beside it; the second channel's bank runs in a
// second pair of registers, its lane 7 and its stage-2 lane 6 unused. The
// band gains step once per frame from both channels; the lag sums of the
// reference and both channels run in one loop with the detector; each
// channel is mixed down with the shared gains and the pair limited as one.
// Every single-precision
// operation of the scalar stereo kernel, on the same operands in the same
// order.
//
// Built as vector_kernel_avx2.cc is: for the baseline processor, only the
// ZVK_AVX2 functions compiled for AVX2, never with fused multiply-adds.
#include <immintrin.h>

#include <cstdint>

#include "engine/analysis.h"
#include "engine/analysis_turn.h"
#include "engine/engine_constants.h"
#include "engine/lane_plan.h"
#include "engine/multiband.h"
#include "engine/rate_record.h"
#include "engine/scratch_layout.h"
#include "engine/stereo_link.h"
#include "engine/stereo_vector_kernel.h"
#include "engine/tables/gain_state_tables.h"
#include "engine/vector_lanes_avx2.h"
#include "engine/vector_primitives.h"

namespace zvk {
namespace {

using namespace lanes;

constexpr int kChannels = 2;

// The per-block work area; lives on the stack of the kernel.
struct alignas(32) StereoBlockWork {
  // Per channel and frame: bands 0..6 (first channel's lane 7: the
  // high-passed reference).
  float laneOut[kChannels][kMaxBlockFrames][kLanes];
  float bandGainOut[kMaxBlockFrames][kLanes];    // per frame: the shared gain curves of bands 0..5
  float band[kChannels][kLanes][kPaddedFrames];  // per channel and band: its samples
  float bandGain[kLanes][kMaxBlockFrames];       // per band: its gain curve
  float left[kPaddedFrames];                     // the unfiltered channels, zero beyond n
  float right[kPaddedFrames];
  float louder[kMaxBlockFrames];             // the louder channel's magnitude after the input gain
  float gain[kMaxBlockFrames];               // gain curve after the post gain
  float mix[kMaxBlockFrames];                // mix curve
  float output[kChannels][kMaxBlockFrames];  // each channel's mix-down, zero-padded
};

// Where the state of stage s in lane l of a channel lives, or null for a
// lane the channel does not use: the first channel's lanes as the lane
// table of lane_plan.h places them, the second channel's bands in its own
// bank.
BiquadState* LaneState(EngineCore& core, StereoChannel& second, int channel, int stage, int lane) {
  if (channel == 0) {
    if (lane == kHighPassLane) return &core.analysisFilterState[stage];
    if (stage == 1 && lane == kReferenceLowPassLane) return &core.referenceFilterState;
    return &core.rateRecord->multiband.sectionState[2 * lane + stage];
  }
  if (lane == kHighPassLane || (stage == 1 && lane == kReferenceLowPassLane)) return nullptr;
  return &second.bank.sectionState[2 * lane + stage];
}

ZVK_AVX2 __m256 GatherStates(EngineCore& core, StereoChannel& second, const LanePlan& plan,
                             int channel, int stage, float BiquadState::*field) {
  const auto at = [&](int lane) {
    const BiquadState* state = LaneState(core, second, channel, stage, lane);
    return plan.present[stage][lane] != 0 && state != nullptr ? state->*field : 0.0f;
  };
  return _mm256_setr_ps(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7));
}

// Writes a channel's stage states back where the plan commits them (the
// high-pass lane when the reference was analysed).
void CommitStates(EngineCore& core, StereoChannel& second, const LanePlan& plan, int channel,
                  bool analyseReference, const float (&state)[4][kLanes]) {
  for (int lane = 0; lane < kLanes; ++lane) {
    for (int stage = 0; stage < 2; ++stage) {
      BiquadState* target = LaneState(core, second, channel, stage, lane);
      if (target == nullptr) continue;
      const bool commit = lane == kHighPassLane ? analyseReference : plan.commit[stage][lane] != 0;
      if (commit) *target = BiquadState{state[2 * stage][lane], state[2 * stage + 1][lane]};
    }
  }
}

// Pass A: both banks, the linked detection sums and the shared band gains,
// frame by frame. The channels are scaled by the input gain; the reference
// runs through the first channel's high-pass and low-pass lanes.
ZVK_AVX2 void RunBank(EngineCore& core, StereoChannel& second, const LanePlan& plan,
                      bool analyseReference, const float* left, const float* right,
                      float* reference, std::int32_t n, StereoBlockWork& work) {
  BandGainLanes bandGains(*core.rateRecord);
  const __m256 sumWeights = SumWeights();
  const __m256 b0 = _mm256_loadu_ps(plan.coefficients[0][0]);
  const __m256 c1 = _mm256_loadu_ps(plan.coefficients[0][1]);
  const __m256 b1 = _mm256_loadu_ps(plan.coefficients[0][2]);
  const __m256 c2 = _mm256_loadu_ps(plan.coefficients[0][3]);
  const __m256 b2 = _mm256_loadu_ps(plan.coefficients[0][4]);
  const __m256 d0 = _mm256_loadu_ps(plan.coefficients[1][0]);
  const __m256 e1 = _mm256_loadu_ps(plan.coefficients[1][1]);
  const __m256 d1 = _mm256_loadu_ps(plan.coefficients[1][2]);
  const __m256 e2 = _mm256_loadu_ps(plan.coefficients[1][3]);
  const __m256 d2 = _mm256_loadu_ps(plan.coefficients[1][4]);
  const __m256 fromStage1 = LoadMask(plan.outputFromStage1);
  const __m256 silent = LoadMask(plan.silentBand);
  // The second channel's lane 7 runs on silence.
  const __m256 bandLanes = _mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, -1, -1, -1, -1, -1, 0));

  __m256 s1 = GatherStates(core, second, plan, 0, 0, &BiquadState::s1);
  __m256 s2 = GatherStates(core, second, plan, 0, 0, &BiquadState::s2);
  __m256 t1 = GatherStates(core, second, plan, 0, 1, &BiquadState::s1);
  __m256 t2 = GatherStates(core, second, plan, 0, 1, &BiquadState::s2);
  __m256 u1 = GatherStates(core, second, plan, 1, 0, &BiquadState::s1);
  __m256 u2 = GatherStates(core, second, plan, 1, 0, &BiquadState::s2);
  __m256 v1 = GatherStates(core, second, plan, 1, 1, &BiquadState::s1);
  __m256 v2 = GatherStates(core, second, plan, 1, 1, &BiquadState::s2);

  alignas(32) float lowPassed[kMaxBlockFrames];
  const float inputGain = core.inputGain;
  for (std::int32_t i = 0; i < n; ++i) {
    const __m256 r = _mm256_set1_ps(reference[i]);
    const __m256 x = _mm256_set1_ps(left[i] * inputGain);
    const __m256 in1 = _mm256_blend_ps(x, r, 1 << kHighPassLane);
    const __m256 y1 = _mm256_add_ps(_mm256_mul_ps(in1, b0), s1);
    s1 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(y1, c1), _mm256_mul_ps(in1, b1)), s2);
    s2 = _mm256_add_ps(_mm256_mul_ps(y1, c2), _mm256_mul_ps(in1, b2));
    const __m256 in2 = _mm256_blend_ps(y1, r, 1 << kReferenceLowPassLane);
    const __m256 y2 = _mm256_add_ps(_mm256_mul_ps(in2, d0), t1);
    t1 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(y2, e1), _mm256_mul_ps(in2, d1)), t2);
    t2 = _mm256_add_ps(_mm256_mul_ps(y2, e2), _mm256_mul_ps(in2, d2));
    const __m256 out = _mm256_andnot_ps(silent, _mm256_blendv_ps(y2, y1, fromStage1));
    _mm256_store_ps(work.laneOut[0][i], out);

    const __m256 z = _mm256_and_ps(_mm256_set1_ps(right[i] * inputGain), bandLanes);
    const __m256 w1 = _mm256_add_ps(_mm256_mul_ps(z, b0), u1);
    u1 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w1, c1), _mm256_mul_ps(z, b1)), u2);
    u2 = _mm256_add_ps(_mm256_mul_ps(w1, c2), _mm256_mul_ps(z, b2));
    const __m256 w2 = _mm256_add_ps(_mm256_mul_ps(w1, d0), v1);
    v1 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w2, e1), _mm256_mul_ps(w1, d1)), v2);
    v2 = _mm256_add_ps(_mm256_mul_ps(w2, e2), _mm256_mul_ps(w1, d2));
    const __m256 secondOut = _mm256_andnot_ps(silent, _mm256_blendv_ps(w2, w1, fromStage1));
    _mm256_store_ps(work.laneOut[1][i], secondOut);

    bandGains.StepLinked(DetectionSum(_mm256_mul_ps(out, sumWeights)),
                         DetectionSum(_mm256_mul_ps(secondOut, sumWeights)), out, secondOut,
                         work.bandGainOut[i]);
    const __m128 upper = _mm256_extractf128_ps(y2, 1);
    _mm_store_ss(&lowPassed[i], _mm_movehl_ps(upper, upper));
  }

  bandGains.Store();
  alignas(32) float state[4][kLanes];
  _mm256_store_ps(state[0], s1);
  _mm256_store_ps(state[1], s2);
  _mm256_store_ps(state[2], t1);
  _mm256_store_ps(state[3], t2);
  CommitStates(core, second, plan, 0, analyseReference, state);
  _mm256_store_ps(state[0], u1);
  _mm256_store_ps(state[1], u2);
  _mm256_store_ps(state[2], v1);
  _mm256_store_ps(state[3], v2);
  CommitStates(core, second, plan, 1, analyseReference, state);
  if (core.referenceFilterEnabled != 0) {
    for (std::int32_t i = 0; i < n; ++i) reference[i] = lowPassed[i];
  }
}

// The analyses of an open turn, the primary one linked, and the two state
// machines; the reference scale of the block. ranPerFrame tells whether the
// lag sums' loop ran perFrame for every frame.
template <typename PerFrame>
ZVK_AVX2 float ChooseReferenceScale(EngineCore& core, StereoChannel& second,
                                    const AnalysisTurn& turn, StereoBlockWork& work, std::int32_t n,
                                    bool& ranPerFrame, PerFrame&& perFrame) {
  ranPerFrame = false;
  float referenceSums[kMaxLagLanes];
  float leftSums[kMaxLagLanes];
  float rightSums[kMaxLagLanes];
  if (turn.reference || turn.primary) {
    const float* reference = work.band[0][kHighPassLane];
    if (AllBelowTwoToMinus75(reference, n) && AllBelowTwoToMinus75(work.left, n) &&
        AllBelowTwoToMinus75(work.right, n)) {
      for (int k = 0; k < kMaxLagLanes; ++k) referenceSums[k] = leftSums[k] = rightSums[k] = 0.0f;
    } else {
      LagSums<3>({reference, work.left, work.right}, n, {referenceSums, leftSums, rightSums},
                 perFrame);
      ranPerFrame = true;
    }
  }
  if (turn.reference) FinishAnalysis(core, AnalysisKind::Reference, referenceSums, n);
  if (turn.primary) {
    core.primaryLevel = FinishLinkedAnalysis(core, second.analysis, leftSums, rightSums, n);
  }
  return CloseAnalyses(core, turn);
}

// The detector's primary: the louder channel's magnitude after the input
// gain, as the scalar stereo kernel forms it.
ZVK_AVX2 void FormLouder(const float* left, const float* right, float inputGain, float* louder,
                         std::int32_t n) {
  const __m256 gain = _mm256_set1_ps(inputGain);
  const __m256 sign = _mm256_set1_ps(-0.0f);
  std::int32_t i = 0;
  for (; i + kGroup <= n; i += kGroup) {
    const __m256 a = _mm256_andnot_ps(sign, _mm256_mul_ps(_mm256_loadu_ps(left + i), gain));
    const __m256 b = _mm256_andnot_ps(sign, _mm256_mul_ps(_mm256_loadu_ps(right + i), gain));
    _mm256_storeu_ps(louder + i, _mm256_max_ps(a, b));
  }
  for (; i < n; ++i) {
    louder[i] =
        LouderOf(__builtin_fabsf(left[i] * inputGain), __builtin_fabsf(right[i] * inputGain));
  }
}

// The pair's soft limiter over both mix-downs, eight frames at a time.
ZVK_AVX2 void LimitPair(StereoBlockWork& work, float* left, float* right, std::int32_t n) {
  for (int g = 0; g < RoundUpToGroup(n); g += kGroup) {
    __m256 a = _mm256_load_ps(work.output[0] + g);
    __m256 b = _mm256_load_ps(work.output[1] + g);
    SoftLimitLinked(a, b);
    _mm256_store_ps(work.output[0] + g, a);
    _mm256_store_ps(work.output[1] + g, b);
  }
  for (std::int32_t i = 0; i < n; ++i) {
    left[i] = work.output[0][i];
    right[i] = work.output[1][i];
  }
}

}  // namespace

ZVK_AVX2 std::int32_t RunStereoVectorKernel(EngineCore& core, StereoChannel& second, float* left,
                                            float* right, float* reference, float* scratch,
                                            std::int32_t n) {
  StereoBlockWork work;
  RateRecord& rc = *core.rateRecord;
  const LanePlan& plan = rc.lanes;

  const AnalysisTurn turn = OpenAnalyses(core, n);
  for (std::int32_t i = 0; i < n; ++i) {
    work.left[i] = left[i];
    work.right[i] = right[i];
  }
  for (std::int32_t i = n; i < kPaddedFrames; ++i) work.left[i] = work.right[i] = 0.0f;
  FormLouder(work.left, work.right, core.inputGain, work.louder, n);

  RunBank(core, second, plan, turn.reference, left, right, reference, n, work);
  TransposeToBands(work.laneOut[0], work.band[0][0], kPaddedFrames, n);
  TransposeToBands(work.laneOut[1], work.band[1][0], kPaddedFrames, n);
  for (std::int32_t i = n; i < kPaddedFrames; ++i) work.band[0][kHighPassLane][i] = 0.0f;

  // As in the mono kernel: the detector runs inside the lag sums' loop on
  // the previous block's reference scale, and again when the analysis chose
  // another. Its primary is already the louder magnitude: a gain of 1.
  float referenceScale = referenceCut[0];
  if (turn.open) {
    const float predicted = core.detector.referenceScale;
    DetectorPass<StereoBlockWork> early(core, work.louder, 1.0f, reference, predicted);
    bool ran = false;
    referenceScale = ChooseReferenceScale(core, second, turn, work, n, ran,
                                          [&](std::int32_t i) { early.Step(work, i); });
    if (ran && __builtin_memcmp(&predicted, &referenceScale, sizeof predicted) == 0) {
      early.Store(work, scratch, n);
    } else {
      RunDetectorPass(core, work.louder, 1.0f, reference, referenceScale, scratch, n, work);
    }
  } else {
    RunDetectorPass(core, work.louder, 1.0f, reference, referenceScale, scratch, n, work);
  }
  core.detector.referenceScale = referenceScale;

  TransposeToBands(work.bandGainOut, work.bandGain[0], kMaxBlockFrames, n);
  MixDown(false, work.band[0][0], kPaddedFrames, work.bandGain[0], work.mix, work.gain,
          work.output[0], left, n);
  MixDown(false, work.band[1][0], kPaddedFrames, work.bandGain[0], work.mix, work.gain,
          work.output[1], right, n);
  if (core.limiterEnabled != 0) LimitPair(work, left, right, n);
  if (n >= kShortBlockFrames) {
    FlushWholeBlockInLanes(rc.multiband);
    FlushWholeBlockInLanes(second.bank);
  } else {
    FlushBandState(rc.multiband, n);
    FlushBandState(second.bank, n);
  }
  return 0;
}

}  // namespace zvk
