// The vector kernel: the block pipeline with the filter bank, the band
// gains, the lag sums and the mix-down in AVX2 lanes. It performs every
// single-precision operation of the scalar kernel, on the same operands in
// the same order, so that both give the same bits. What is not in lanes is
// the scalar kernel's own code: the analysis turn, the end of each analysis,
// the detector's steps, the gain-state machines and the short blocks' flush.
//
// The file is built for the baseline processor; only the functions marked
// ZVK_AVX2 are compiled for AVX2 (never with fused multiply-adds), so that
// the inline functions it shares with the rest of the engine, and the
// standard library's, are emitted here exactly as everywhere else and no
// AVX2 copy of them can reach a processor without it.
#include <immintrin.h>
#if ZVK_KERNEL_PASS_TICKS
#include <x86intrin.h>
#endif

#include <cstdint>

#include "engine/analysis.h"
#include "engine/analysis_turn.h"
#include "engine/detector_step.h"
#include "engine/engine_constants.h"
#include "engine/lane_plan.h"
#include "engine/level_detector.h"
#include "engine/multiband.h"
#include "engine/rate_record.h"
#include "engine/scratch_layout.h"
#include "engine/tables/band_scale.h"
#include "engine/tables/gain_state_tables.h"
#include "engine/tables/multiband_tables.h"
#include "engine/tables/soft_limiter_curve.h"
#include "engine/vector_kernel.h"
#include "engine/vector_lanes_avx2.h"
#include "engine/vector_primitives.h"

namespace zvk {
namespace {

// The lane helpers both vector kernels share (vector_lanes_avx2.h).
using lanes::AllBelowTwoToMinus75;
using lanes::BandGainLanes;
using lanes::DetectionSum;
using lanes::FlushTinyLanes;
using lanes::kGroup;
using lanes::kMaxLagLanes;
using lanes::kPaddedFrames;
using lanes::LoadMask;
using lanes::RoundUpToGroup;
using lanes::SumWeights;
using lanes::Transpose8x8;
using lanes::TransposeToBands;

// The per-block work area; lives on the stack of the kernel.
struct alignas(32) BlockWork {
  float laneOut[kMaxBlockFrames][kLanes];      // per frame: bands 0..6, high-passed reference
  float bandGainOut[kMaxBlockFrames][kLanes];  // per frame: adapted gain curves of bands 0..5
  float band[kLanes][kPaddedFrames];        // per band: its samples (lane 7: high-passed reference)
  float bandGain[kLanes][kMaxBlockFrames];  // per band: its gain curve
  float primary[kPaddedFrames];             // the unfiltered primary, zero beyond n
  float gain[kMaxBlockFrames];              // gain curve after the post gain
  float mix[kMaxBlockFrames];               // mix curve
  float output[kMaxBlockFrames];
};

// Where the state of stage s in lane l lives, as the lane table of
// lane_plan.h places the sections.
BiquadState& LaneState(EngineCore& core, int stage, int lane) {
  if (lane == kHighPassLane) return core.analysisFilterState[stage];
  if (stage == 1 && lane == kReferenceLowPassLane) return core.referenceFilterState;
  return core.rateRecord->multiband.sectionState[2 * lane + stage];
}

// One float of each lane's state of a stage (0 for a lane without a
// section), the vector built in registers: eight scalar stores read back as
// one vector would wait for the stores to drain.
ZVK_AVX2 __m256 GatherStates(EngineCore& core, const LanePlan& plan, int stage,
                             float BiquadState::*field) {
  const auto at = [&](int lane) {
    return plan.present[stage][lane] != 0 ? LaneState(core, stage, lane).*field : 0.0f;
  };
  return _mm256_setr_ps(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7));
}

// Pass A: the bank, two 8-lane transposed direct form II stages per frame.
// The primary is scaled by the input gain; the reference runs through the
// analysis high-pass (lane 7) and the reference low-pass (stage 2, lane 6).
// The detection sum and the band gains follow in the same loop, so that
// their recursion runs beside the bank's.
ZVK_AVX2 void RunBank(EngineCore& core, const LanePlan& plan, bool analyseReference,
                      const float* primary, float* reference, std::int32_t n, BlockWork& work) {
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

  __m256 s1 = GatherStates(core, plan, 0, &BiquadState::s1);
  __m256 s2 = GatherStates(core, plan, 0, &BiquadState::s2);
  __m256 t1 = GatherStates(core, plan, 1, &BiquadState::s1);
  __m256 t2 = GatherStates(core, plan, 1, &BiquadState::s2);

  alignas(32) float lowPassed[kMaxBlockFrames];
  const float inputGain = core.inputGain;
  for (std::int32_t i = 0; i < n; ++i) {
    const __m256 x = _mm256_set1_ps(primary[i] * inputGain);
    const __m256 r = _mm256_set1_ps(reference[i]);
    const __m256 in1 = _mm256_blend_ps(x, r, 1 << kHighPassLane);
    const __m256 y1 = _mm256_add_ps(_mm256_mul_ps(in1, b0), s1);
    s1 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(y1, c1), _mm256_mul_ps(in1, b1)), s2);
    s2 = _mm256_add_ps(_mm256_mul_ps(y1, c2), _mm256_mul_ps(in1, b2));
    const __m256 in2 = _mm256_blend_ps(y1, r, 1 << kReferenceLowPassLane);
    const __m256 y2 = _mm256_add_ps(_mm256_mul_ps(in2, d0), t1);
    t1 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(y2, e1), _mm256_mul_ps(in2, d1)), t2);
    t2 = _mm256_add_ps(_mm256_mul_ps(y2, e2), _mm256_mul_ps(in2, d2));
    const __m256 out = _mm256_andnot_ps(silent, _mm256_blendv_ps(y2, y1, fromStage1));
    _mm256_store_ps(work.laneOut[i], out);
    bandGains.Step(DetectionSum(_mm256_mul_ps(out, sumWeights)), out, work.bandGainOut[i]);
    const __m128 upper = _mm256_extractf128_ps(y2, 1);
    _mm_store_ss(&lowPassed[i], _mm_movehl_ps(upper, upper));
  }

  bandGains.Store();
  alignas(32) float state[4][kLanes];
  _mm256_store_ps(state[0], s1);
  _mm256_store_ps(state[1], s2);
  _mm256_store_ps(state[2], t1);
  _mm256_store_ps(state[3], t2);
  for (int lane = 0; lane < kLanes; ++lane) {
    const bool highPass = lane == kHighPassLane;
    if (highPass ? analyseReference : plan.commit[0][lane] != 0) {
      LaneState(core, 0, lane) = BiquadState{state[0][lane], state[1][lane]};
    }
    if (highPass ? analyseReference : plan.commit[1][lane] != 0) {
      LaneState(core, 1, lane) = BiquadState{state[2][lane], state[3][lane]};
    }
  }
  if (core.referenceFilterEnabled != 0) {
    for (std::int32_t i = 0; i < n; ++i) reference[i] = lowPassed[i];
  }
}

// Pass B: the unweighted lag sums of two signals, lag k in lane k. Lanes
// whose product would reach past the block keep their sum unchanged.
// perFrame(i) runs once per frame inside the same loop, so that other work
// with its own recursion fills the time the sums' additions wait.
template <typename PerFrame>
ZVK_AVX2 void LagSums(const float* y, const float* z, std::int32_t n, float* ySums, float* zSums,
                      PerFrame&& perFrame) {
  const __m256i low = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i high = _mm256_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15);
  __m256 y0 = _mm256_setzero_ps();
  __m256 y1 = _mm256_setzero_ps();
  __m256 z0 = _mm256_setzero_ps();
  __m256 z1 = _mm256_setzero_ps();
  std::int32_t i = 0;
  // While all sixteen lags stay inside the block, no lane needs its mask.
  for (; i + kMaxLagLanes <= n; ++i) {
    perFrame(i);
    const __m256 yi = _mm256_set1_ps(y[i]);
    const __m256 zi = _mm256_set1_ps(z[i]);
    y0 = _mm256_add_ps(y0, _mm256_mul_ps(yi, _mm256_loadu_ps(y + i)));
    y1 = _mm256_add_ps(y1, _mm256_mul_ps(yi, _mm256_loadu_ps(y + i + 8)));
    z0 = _mm256_add_ps(z0, _mm256_mul_ps(zi, _mm256_loadu_ps(z + i)));
    z1 = _mm256_add_ps(z1, _mm256_mul_ps(zi, _mm256_loadu_ps(z + i + 8)));
  }
  for (; i < n; ++i) {
    perFrame(i);
    const __m256i remaining = _mm256_set1_epi32(n - i);
    const __m256 lowValid = _mm256_castsi256_ps(_mm256_cmpgt_epi32(remaining, low));
    const __m256 highValid = _mm256_castsi256_ps(_mm256_cmpgt_epi32(remaining, high));
    const __m256 yi = _mm256_set1_ps(y[i]);
    const __m256 zi = _mm256_set1_ps(z[i]);
    y0 = _mm256_blendv_ps(y0, _mm256_add_ps(y0, _mm256_mul_ps(yi, _mm256_loadu_ps(y + i))),
                          lowValid);
    y1 = _mm256_blendv_ps(y1, _mm256_add_ps(y1, _mm256_mul_ps(yi, _mm256_loadu_ps(y + i + 8))),
                          highValid);
    z0 = _mm256_blendv_ps(z0, _mm256_add_ps(z0, _mm256_mul_ps(zi, _mm256_loadu_ps(z + i))),
                          lowValid);
    z1 = _mm256_blendv_ps(z1, _mm256_add_ps(z1, _mm256_mul_ps(zi, _mm256_loadu_ps(z + i + 8))),
                          highValid);
  }
  _mm256_storeu_ps(ySums, y0);
  _mm256_storeu_ps(ySums + 8, y1);
  _mm256_storeu_ps(zSums, z0);
  _mm256_storeu_ps(zSums + 8, z1);
}

// Pass C: the level detector, the scalar kernel's DetectorSteps one frame
// at a time; the curves go to the work area, the gain after the post gain,
// and at the end to the scratch area where the scalar kernel leaves them.
class DetectorPass {
 public:
  DetectorPass(const EngineCore& core, const float* primary, const float* reference,
               float referenceScale)
      : steps_(core.detector, referenceScale),
        primary_(primary),
        reference_(reference),
        inputGain_(core.inputGain),
        postGain_(core.postGain) {}

  void Step(BlockWork& work, std::int32_t i) {
    const DetectorFrame frame = steps_.Step(reference_[i], primary_[i] * inputGain_);
    work.mix[i] = frame.mix;
    work.gain[i] = frame.gain * postGain_;
  }

  void Store(BlockWork& work, float* scratch, std::int32_t n) {
    steps_.Finish();
    const ScratchLayout layout = ScratchLayoutFor(n);
    for (std::int32_t i = 0; i < n; ++i) {
      scratch[layout.gainCurve + i] = work.gain[i];
      scratch[layout.mixCurve + i] = work.mix[i];
    }
    for (std::int32_t i = n; i < RoundUpToGroup(n); ++i) {
      work.gain[i] = 0.0f;
      work.mix[i] = 0.0f;
    }
  }

 private:
  DetectorSteps steps_;
  const float* primary_;
  const float* reference_;
  float inputGain_, postGain_;
};

void RunDetectorPass(const EngineCore& core, const float* primary, const float* reference,
                     float referenceScale, float* scratch, std::int32_t n, BlockWork& work) {
  DetectorPass detector(core, primary, reference, referenceScale);
  for (std::int32_t i = 0; i < n; ++i) detector.Step(work, i);
  detector.Store(work, scratch, n);
}

// The analyses of an open turn and the two state machines; the reference
// scale of the block. ranPerFrame tells whether the lag sums' loop ran
// perFrame for every frame.
template <typename PerFrame>
ZVK_AVX2 float ChooseReferenceScale(EngineCore& core, const AnalysisTurn& turn, BlockWork& work,
                                    std::int32_t n, bool& ranPerFrame, PerFrame&& perFrame) {
  ranPerFrame = false;
  float referenceSums[kMaxLagLanes];
  float primarySums[kMaxLagLanes];
  if (turn.reference || turn.primary) {
    const float* reference = work.band[kHighPassLane];
    if (AllBelowTwoToMinus75(reference, n) && AllBelowTwoToMinus75(work.primary, n)) {
      for (int k = 0; k < kMaxLagLanes; ++k) referenceSums[k] = primarySums[k] = 0.0f;
    } else {
      LagSums(reference, work.primary, n, referenceSums, primarySums, perFrame);
      ranPerFrame = true;
    }
  }
  // Both analyses side by side when both run, so that the primary's chain
  // of dependent steps does not wait for the reference's.
  if (turn.reference && turn.primary) {
    core.primaryLevel = FinishBothAnalyses(core, referenceSums, primarySums, n);
  } else if (turn.reference) {
    FinishAnalysis(core, AnalysisKind::Reference, referenceSums, n);
  } else if (turn.primary) {
    core.primaryLevel = FinishAnalysis(core, AnalysisKind::Primary, primarySums, n);
  }
  return CloseAnalyses(core, turn);
}

// The soft limiter on eight values: A - L * A, L interpolated in the curve.
ZVK_AVX2 __m256 SoftLimit(__m256 a) {
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256 b = _mm256_mul_ps(_mm256_andnot_ps(sign, a), _mm256_set1_ps(kSoftLimitStepsPerUnit));
  const __m256 inRange = _mm256_and_ps(
      _mm256_cmp_ps(b, _mm256_setzero_ps(), _CMP_GE_OQ),
      _mm256_cmp_ps(b, _mm256_set1_ps(static_cast<float>(kSoftLimitSteps)), _CMP_LT_OQ));
  const __m256i truncated = _mm256_cvttps_epi32(b);
  const __m256i index = _mm256_and_si256(truncated, _mm256_castps_si256(inRange));
  const __m256 f = _mm256_sub_ps(b, _mm256_cvtepi32_ps(truncated));
  // Table reads one by one: a gather instruction is slower on some processors.
  alignas(32) std::int32_t at[kLanes];
  alignas(32) float lower[kLanes];
  alignas(32) float upper[kLanes];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
  for (int lane = 0; lane < kLanes; ++lane) {
    lower[lane] = softClipCurve[at[lane]];
    upper[lane] = softClipCurve[at[lane] + 1];
  }
  const __m256 lo = _mm256_load_ps(lower);
  const __m256 hi = _mm256_load_ps(upper);
  const __m256 interpolated = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(hi, lo), f), lo);
  const __m256 removed =
      _mm256_blendv_ps(_mm256_set1_ps(softClipCurve[kSoftLimitSteps]), interpolated, inRange);
  return _mm256_sub_ps(a, _mm256_mul_ps(removed, a));
}

// Pass D: the band gains blended with the curves, the ordered mix-down and
// the limiter, eight frames at a time.
ZVK_AVX2 void MixDown(const EngineCore& core, BlockWork& work, float* block, std::int32_t n) {
  const __m256 one = _mm256_set1_ps(1.0f);
  const bool limit = core.limiterEnabled != 0;
  for (int g = 0; g < RoundUpToGroup(n); g += kGroup) {
    const __m256 mix = _mm256_load_ps(work.mix + g);
    const __m256 gain = _mm256_load_ps(work.gain + g);
    __m256 weighted[kAdaptiveBands];
    for (int k = 0; k < kAdaptiveBands; ++k) {
      __m256 adapted = _mm256_load_ps(work.bandGain[k] + g);
      if (k == kLiftedBand) adapted = _mm256_mul_ps(adapted, _mm256_set1_ps(kLiftedBandFactor));
      const __m256 bandWeight = _mm256_mul_ps(
          _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_set1_ps(bandOffset[k]), adapted), mix),
                        one),
          gain);
      weighted[k] = _mm256_mul_ps(_mm256_load_ps(work.band[k] + g), bandWeight);
    }
    __m256 a = _mm256_add_ps(weighted[0], weighted[1]);
    for (int k = 2; k < kAdaptiveBands; ++k) a = _mm256_add_ps(a, weighted[k]);
    a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_load_ps(work.band[kExtraBandLane] + g), gain));
    _mm256_store_ps(work.output + g, limit ? SoftLimit(a) : a);
  }
  for (std::int32_t i = 0; i < n; ++i) block[i] = work.output[i];
}

#if ZVK_KERNEL_PASS_TICKS
KernelPassTicks* passTable = nullptr;

// Adds the ticks since the last mark to a pass, when a table is set.
class PassClock {
 public:
  explicit PassClock(std::int32_t n) : table_(passTable), last_(table_ != nullptr ? __rdtsc() : 0) {
    if (table_ != nullptr) table_->frames += static_cast<std::uint64_t>(n);
  }

  void Mark(KernelPass pass) {
    if (table_ == nullptr) return;
    const std::uint64_t now = __rdtsc();
    table_->ticks[pass] += now - last_;
    last_ = now;
  }

 private:
  KernelPassTicks* table_;
  std::uint64_t last_;
};
#else
// Without the benchmark option the kernel reads no clock.
class PassClock {
 public:
  explicit PassClock(std::int32_t) {}
  void Mark(KernelPass) {}
};
#endif

}  // namespace

#if ZVK_KERNEL_PASS_TICKS
void SetKernelPassTable(KernelPassTicks* table) { passTable = table; }
#endif

// FlushBandState after a whole block, eight floats at a time.
ZVK_AVX2 void FlushWholeBlockInLanes(MultibandState& state) {
  float* values = StateFloats(state);
  constexpr int kWhole = kMultibandFloats / kLanes * kLanes;
  for (int i = 0; i < kWhole; i += kLanes) {
    _mm256_storeu_ps(values + i, FlushTinyLanes(_mm256_loadu_ps(values + i)));
  }
  const __m256i rest = _mm256_cmpgt_epi32(_mm256_set1_epi32(kMultibandFloats - kWhole),
                                          _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  _mm256_maskstore_ps(values + kWhole, rest,
                      FlushTinyLanes(_mm256_maskload_ps(values + kWhole, rest)));
  state.flushCursor = 0;
}

ZVK_AVX2 void SoftLimitInLanes(float* values, std::int32_t n) {
  for (std::int32_t i = 0; i < n; i += kLanes) {
    alignas(32) float group[kLanes] = {};
    const std::int32_t count = n - i < kLanes ? n - i : kLanes;
    for (std::int32_t k = 0; k < count; ++k) group[k] = values[i + k];
    _mm256_store_ps(group, SoftLimit(_mm256_load_ps(group)));
    for (std::int32_t k = 0; k < count; ++k) values[i + k] = group[k];
  }
}

ZVK_AVX2 float DetectionSumInLanes(const float* products) {
  return DetectionSum(_mm256_loadu_ps(products));
}

ZVK_AVX2 void TransposeInLanes(const float (*frames)[kLanes], float* bands, int stride,
                               std::int32_t n) {
  TransposeToBands(frames, bands, stride, n);
}

ZVK_AVX2 void LagSumsInLanes(const float* y, const float* z, std::int32_t n, float* ySums,
                             float* zSums) {
  LagSums(y, z, n, ySums, zSums, [](std::int32_t) {});
}

ZVK_AVX2 void BandGainsInLanes(RateRecord& rc, const float (*bands)[kLanes], std::int32_t n,
                               float (*gains)[kLanes]) {
  BandGainLanes bandGains(rc);
  const __m256 sumWeights = SumWeights();
  for (std::int32_t i = 0; i < n; ++i) {
    const __m256 frame = _mm256_loadu_ps(bands[i]);
    bandGains.Step(DetectionSum(_mm256_mul_ps(frame, sumWeights)), frame, gains[i]);
  }
  bandGains.Store();
}

ZVK_AVX2 std::int32_t RunVectorKernel(EngineCore& core, float* primary, float* reference,
                                      float* scratch, std::int32_t n) {
  PassClock clock(n);
  BlockWork work;
  RateRecord& rc = *core.rateRecord;
  const LanePlan& plan = rc.lanes;

  const AnalysisTurn turn = OpenAnalyses(core, n);
  for (std::int32_t i = 0; i < n; ++i) work.primary[i] = primary[i];
  for (std::int32_t i = n; i < kPaddedFrames; ++i) work.primary[i] = 0.0f;

  clock.Mark(kPassSetUp);
  RunBank(core, plan, turn.reference, primary, reference, n, work);
  clock.Mark(kPassBank);
  TransposeToBands(work.laneOut, work.band[0], kPaddedFrames, n);
  for (std::int32_t i = n; i < kPaddedFrames; ++i) work.band[kHighPassLane][i] = 0.0f;
  clock.Mark(kPassTranspose);

  // With the analysis gate open, the detector runs inside the lag sums'
  // loop on the previous block's reference scale, and once more when this
  // block's analysis chose another (on music about one block in 200); its
  // states are written only by the run that counts.
  float referenceScale = referenceCut[0];
  if (turn.open) {
    const float predicted = core.detector.referenceScale;
    DetectorPass early(core, work.primary, reference, predicted);
    bool ran = false;
    referenceScale = ChooseReferenceScale(core, turn, work, n, ran,
                                          [&](std::int32_t i) { early.Step(work, i); });
    if (ran && __builtin_memcmp(&predicted, &referenceScale, sizeof predicted) == 0) {
      early.Store(work, scratch, n);
    } else {
      RunDetectorPass(core, work.primary, reference, referenceScale, scratch, n, work);
    }
  } else {
    RunDetectorPass(core, work.primary, reference, referenceScale, scratch, n, work);
  }
  core.detector.referenceScale = referenceScale;
  clock.Mark(kPassAnalysis);

  TransposeToBands(work.bandGainOut, work.bandGain[0], kMaxBlockFrames, n);
  MixDown(core, work, primary, n);
  clock.Mark(kPassMixDown);
  // After a whole block every float of the multi-band state is flushed, in
  // lanes; after a short one a few in turn, as the scalar kernel does.
  if (n >= kShortBlockFrames) {
    FlushWholeBlockInLanes(rc.multiband);
  } else {
    FlushBandState(rc.multiband, n);
  }
  clock.Mark(kPassFlush);
  return 0;
}

}  // namespace zvk
