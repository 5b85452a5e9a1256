// The lane primitives of the stereo vector kernel (stereo_vector_kernel_avx2.cc):
// the transposes, the band-gain lanes (with the linked step), the detection
// sum, the lag sums of any number of signals, the detector pass, the soft
// limiter (with the linked pair), the mix-down and the tiny-value flush.
// The mono kernel (vector_kernel_avx2.cc) takes the transposes, the
// band-gain lanes, the detection sum, the flush and the constants from
// here too; its lag sums, detector pass, limiter and mix-down are its own,
// shaped for one channel.
// Include it only from a file built as the kernels are: for the baseline
// processor, with every function here compiled for AVX2 by its ZVK_AVX2
// mark and called only where VectorKernelAvailable().
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "engine/analysis.h"
#include "engine/detector_step.h"
#include "engine/engine_constants.h"
#include "engine/lane_plan.h"
#include "engine/multiband.h"
#include "engine/rate_record.h"
#include "engine/scratch_layout.h"
#include "engine/stereo_link.h"
#include "engine/tables/band_scale.h"
#include "engine/tables/multiband_tables.h"
#include "engine/tables/soft_limiter_curve.h"

#define ZVK_AVX2 __attribute__((target("avx2")))

// Internal linkage, as the kernel files' own helpers have: each kernel
// gets its copy, inlined as its own function would be.
namespace zvk::lanes {
namespace {

inline constexpr int kGroup = 8;                  // frames per transposed group
inline constexpr int kMaxLagLanes = kMaxLagSums;  // lags 0..15 in two vectors
inline constexpr int kPaddedFrames = kMaxBlockFrames + kMaxLagLanes;

inline int RoundUpToGroup(int n) { return (n + kGroup - 1) / kGroup * kGroup; }

// rows[r][c] becomes columns: out[c * stride + r] for one 8 x 8 block.
ZVK_AVX2 inline void Transpose8x8(const float* in, int inStride, float* out, int outStride) {
  const __m256 r0 = _mm256_load_ps(in + 0 * inStride);
  const __m256 r1 = _mm256_load_ps(in + 1 * inStride);
  const __m256 r2 = _mm256_load_ps(in + 2 * inStride);
  const __m256 r3 = _mm256_load_ps(in + 3 * inStride);
  const __m256 r4 = _mm256_load_ps(in + 4 * inStride);
  const __m256 r5 = _mm256_load_ps(in + 5 * inStride);
  const __m256 r6 = _mm256_load_ps(in + 6 * inStride);
  const __m256 r7 = _mm256_load_ps(in + 7 * inStride);
  const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
  const __m256 t1 = _mm256_unpackhi_ps(r0, r1);
  const __m256 t2 = _mm256_unpacklo_ps(r2, r3);
  const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
  const __m256 t4 = _mm256_unpacklo_ps(r4, r5);
  const __m256 t5 = _mm256_unpackhi_ps(r4, r5);
  const __m256 t6 = _mm256_unpacklo_ps(r6, r7);
  const __m256 t7 = _mm256_unpackhi_ps(r6, r7);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
  // Lane halves joined by inserts: vperm2f128 is slow on some processors.
  _mm256_store_ps(out + 0 * outStride, _mm256_insertf128_ps(u0, _mm256_castps256_ps128(u4), 1));
  _mm256_store_ps(out + 1 * outStride, _mm256_insertf128_ps(u1, _mm256_castps256_ps128(u5), 1));
  _mm256_store_ps(out + 2 * outStride, _mm256_insertf128_ps(u2, _mm256_castps256_ps128(u6), 1));
  _mm256_store_ps(out + 3 * outStride, _mm256_insertf128_ps(u3, _mm256_castps256_ps128(u7), 1));
  _mm256_store_ps(out + 4 * outStride, _mm256_insertf128_ps(u4, _mm256_extractf128_ps(u0, 1), 0));
  _mm256_store_ps(out + 5 * outStride, _mm256_insertf128_ps(u5, _mm256_extractf128_ps(u1, 1), 0));
  _mm256_store_ps(out + 6 * outStride, _mm256_insertf128_ps(u6, _mm256_extractf128_ps(u2, 1), 0));
  _mm256_store_ps(out + 7 * outStride, _mm256_insertf128_ps(u7, _mm256_extractf128_ps(u3, 1), 0));
}

ZVK_AVX2 inline __m256 LoadMask(const std::int32_t* bits) {
  return _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bits)));
}

// Frame-major lanes to one row per band, with zeros beyond n.
ZVK_AVX2 inline void TransposeToBands(const float (*frames)[kLanes], float* bands, int bandStride,
                                      std::int32_t n) {
  alignas(32) float padded[kGroup][kLanes];
  const int whole = n / kGroup * kGroup;
  for (int g = 0; g < whole; g += kGroup) Transpose8x8(frames[g], kLanes, bands + g, bandStride);
  if (whole < n) {
    for (int r = 0; r < kGroup; ++r) {
      for (int lane = 0; lane < kLanes; ++lane) {
        padded[r][lane] = whole + r < n ? frames[whole + r][lane] : 0.0f;
      }
    }
    Transpose8x8(padded[0], kLanes, bands + whole, bandStride);
  }
}

// The sum envelope and the six band-gain adaptations, bands in lanes, one
// frame per step.
class BandGainLanes {
 public:
  // Lanes 6 and 7 hold band 6 and the high-passed reference, which take no
  // part: their gain, envelope, scale and step are 0, and their samples are
  // cleared so that small values cost no subnormal arithmetic here. The
  // records are read and written with masks, straight from and to the
  // registers.
  ZVK_AVX2 explicit BandGainLanes(RateRecord& rc) : rc_(rc) {
    const __m256i adaptive = AdaptiveLanes();
    adaptiveLanes_ = _mm256_castsi256_ps(adaptive);
    gain_ = _mm256_maskload_ps(rc.multiband.bandGain, adaptive);
    envelope_ = _mm256_maskload_ps(rc.multiband.bandEnvelope, adaptive);
    scale_ = _mm256_maskload_ps(bandScale, adaptive);
    step_ = _mm256_and_ps(_mm256_set1_ps(rc.gainAdaptStep), adaptiveLanes_);
    release_ = _mm256_set1_ps(rc.bandEnvRelease);
    sumRelease_ = rc.sumEnvRelease;
    sumEnvelope_ = rc.multiband.sumEnvelope;
  }

  // One frame: sum is the frame's detection sum, bands its lanes (bands 0..5
  // in lanes 0..5); the adapted gain curves go to gainOut.
  ZVK_AVX2 void Step(float sum, __m256 bands, float* gainOut) {
    const float a = __builtin_fabsf(sum);
    sumEnvelope_ = a > sumEnvelope_ ? a : sumEnvelope_ * sumRelease_;
    const __m256 reference = _mm256_set1_ps(sumEnvelope_);
    __m256 d = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(reference, envelope_), step_), gain_);
    // Above 4 becomes 4, below 0 or not a number becomes +0, -0 stays.
    d = _mm256_and_ps(_mm256_min_ps(d, _mm256_set1_ps(kMaxGain)),
                      _mm256_cmp_ps(d, _mm256_setzero_ps(), _CMP_GE_OQ));
    gain_ = d;
    const __m256 scaled = _mm256_mul_ps(d, scale_);
    _mm256_store_ps(gainOut, scaled);
    const __m256 t = _mm256_mul_ps(scaled, _mm256_and_ps(bands, adaptiveLanes_));
    envelope_ = _mm256_blendv_ps(_mm256_mul_ps(envelope_, release_), t,
                                 _mm256_cmp_ps(t, envelope_, _CMP_GT_OQ));
  }

  // One frame of a linked stereo pair: the sum envelope follows the louder
  // channel's sum, each band envelope the louder of the two gained bands
  // (LouderOf is maxps). With equal channels it is Step.
  ZVK_AVX2 void StepLinked(float firstSum, float secondSum, __m256 firstBands, __m256 secondBands,
                           float* gainOut) {
    const float a = LouderOf(__builtin_fabsf(firstSum), __builtin_fabsf(secondSum));
    sumEnvelope_ = a > sumEnvelope_ ? a : sumEnvelope_ * sumRelease_;
    const __m256 reference = _mm256_set1_ps(sumEnvelope_);
    __m256 d = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(reference, envelope_), step_), gain_);
    d = _mm256_and_ps(_mm256_min_ps(d, _mm256_set1_ps(kMaxGain)),
                      _mm256_cmp_ps(d, _mm256_setzero_ps(), _CMP_GE_OQ));
    gain_ = d;
    const __m256 scaled = _mm256_mul_ps(d, scale_);
    _mm256_store_ps(gainOut, scaled);
    const __m256 t =
        _mm256_max_ps(_mm256_mul_ps(scaled, _mm256_and_ps(firstBands, adaptiveLanes_)),
                      _mm256_mul_ps(scaled, _mm256_and_ps(secondBands, adaptiveLanes_)));
    envelope_ = _mm256_blendv_ps(_mm256_mul_ps(envelope_, release_), t,
                                 _mm256_cmp_ps(t, envelope_, _CMP_GT_OQ));
  }

  ZVK_AVX2 void Store() {
    const __m256i adaptive = AdaptiveLanes();
    _mm256_maskstore_ps(rc_.multiband.bandGain, adaptive, gain_);
    _mm256_maskstore_ps(rc_.multiband.bandEnvelope, adaptive, envelope_);
    rc_.multiband.sumEnvelope = sumEnvelope_;
  }

 private:
  ZVK_AVX2 static __m256i AdaptiveLanes() {
    static_assert(kAdaptiveBands == 6);
    return _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, 0, 0);
  }

  RateRecord& rc_;
  __m256 gain_, envelope_, scale_, step_, release_, adaptiveLanes_;
  float sumRelease_;
  float sumEnvelope_;
};

// The detection sum of one frame in its order: 0, then + band j *
// sumWeight[j] for j = 0..5, from the products in lanes 0..5.
ZVK_AVX2 inline float DetectionSum(__m256 products) {
  const __m128 low = _mm256_castps256_ps128(products);
  const __m128 high = _mm256_extractf128_ps(products, 1);
  __m128 sum = _mm_add_ss(_mm_setzero_ps(), low);
  sum = _mm_add_ss(sum, _mm_movehdup_ps(low));
  sum = _mm_add_ss(sum, _mm_movehl_ps(low, low));
  sum = _mm_add_ss(sum, _mm_shuffle_ps(low, low, _MM_SHUFFLE(3, 3, 3, 3)));
  sum = _mm_add_ss(sum, high);
  sum = _mm_add_ss(sum, _mm_movehdup_ps(high));
  return _mm_cvtss_f32(sum);
}

// The detection sum's weights in lanes 0..5, 0 in lanes 6 and 7.
ZVK_AVX2 inline __m256 SumWeights() {
  alignas(32) float weights[kLanes] = {};
  for (int j = 0; j < kAdaptiveBands; ++j) weights[j] = sumWeight[j];
  return _mm256_load_ps(weights);
}

// True when every sample of y is below 2^-75 in magnitude: then every
// product of two of them is below 2^-150 and rounds to zero, and every lag
// sum is exactly +0 (0 + -0 is +0), so the sums need not be formed.
ZVK_AVX2 inline bool AllBelowTwoToMinus75(const float* y, std::int32_t n) {
  const __m256 limit = _mm256_set1_ps(0x1p-75f);
  const __m256 sign = _mm256_set1_ps(-0.0f);
  __m256 any = _mm256_setzero_ps();
  for (std::int32_t i = 0; i < RoundUpToGroup(n); i += kGroup) {
    // Not below (including not a number) marks the group; the padding is 0.
    any = _mm256_or_ps(
        any, _mm256_cmp_ps(_mm256_andnot_ps(sign, _mm256_loadu_ps(y + i)), limit, _CMP_NLT_UQ));
  }
  return _mm256_movemask_ps(any) == 0;
}

// Pass B: the unweighted lag sums of kSignals signals, lag k in lane k,
// each signal's sums formed on their own in the same order. Lanes whose
// product would reach past the block keep their sum unchanged. perFrame(i)
// runs once per frame inside the same loop, so that other work with its own
// recursion fills the time the sums' additions wait. Every signal holds 16
// zeros beyond n.
template <int kSignals, typename PerFrame>
ZVK_AVX2 inline void LagSums(const float* const (&in)[kSignals], std::int32_t n,
                             float* const (&sums)[kSignals], PerFrame&& perFrame) {
  const __m256i low = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i high = _mm256_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15);
  __m256 lo[kSignals];
  __m256 hi[kSignals];
  for (int s = 0; s < kSignals; ++s) lo[s] = hi[s] = _mm256_setzero_ps();
  std::int32_t i = 0;
  // While all sixteen lags stay inside the block, no lane needs its mask.
  for (; i + kMaxLagLanes <= n; ++i) {
    perFrame(i);
    for (int s = 0; s < kSignals; ++s) {
      const __m256 x = _mm256_set1_ps(in[s][i]);
      lo[s] = _mm256_add_ps(lo[s], _mm256_mul_ps(x, _mm256_loadu_ps(in[s] + i)));
      hi[s] = _mm256_add_ps(hi[s], _mm256_mul_ps(x, _mm256_loadu_ps(in[s] + i + 8)));
    }
  }
  for (; i < n; ++i) {
    perFrame(i);
    const __m256i remaining = _mm256_set1_epi32(n - i);
    const __m256 lowValid = _mm256_castsi256_ps(_mm256_cmpgt_epi32(remaining, low));
    const __m256 highValid = _mm256_castsi256_ps(_mm256_cmpgt_epi32(remaining, high));
    for (int s = 0; s < kSignals; ++s) {
      const __m256 x = _mm256_set1_ps(in[s][i]);
      lo[s] = _mm256_blendv_ps(
          lo[s], _mm256_add_ps(lo[s], _mm256_mul_ps(x, _mm256_loadu_ps(in[s] + i))), lowValid);
      hi[s] = _mm256_blendv_ps(
          hi[s], _mm256_add_ps(hi[s], _mm256_mul_ps(x, _mm256_loadu_ps(in[s] + i + 8))), highValid);
    }
  }
  for (int s = 0; s < kSignals; ++s) {
    _mm256_storeu_ps(sums[s], lo[s]);
    _mm256_storeu_ps(sums[s] + 8, hi[s]);
  }
}

// Pass C: the level detector, the scalar kernel's DetectorSteps one frame
// at a time, on the primary times primaryGain (the mono kernel's unscaled
// primary and the input gain); the curves go to the block work's mix and
// gain (the gain after the post gain), and at the end to the scratch area
// where the scalar kernel leaves them. Work is a kernel's block work area
// with 32-byte aligned arrays mix and gain.
template <typename Work>
class DetectorPass {
 public:
  DetectorPass(const EngineCore& core, const float* primary, float primaryGain,
               const float* reference, float referenceScale)
      : steps_(core.detector, referenceScale),
        primary_(primary),
        reference_(reference),
        primaryGain_(primaryGain),
        postGain_(core.postGain) {}

  void Step(Work& work, std::int32_t i) {
    const DetectorFrame frame = steps_.Step(reference_[i], primary_[i] * primaryGain_);
    work.mix[i] = frame.mix;
    work.gain[i] = frame.gain * postGain_;
  }

  // The curves to scratch, zeros beyond n to the next group.
  void Store(Work& work, float* scratch, std::int32_t n) {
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
  float primaryGain_, postGain_;
};

template <typename Work>
void RunDetectorPass(const EngineCore& core, const float* primary, float primaryGain,
                     const float* reference, float referenceScale, float* scratch, std::int32_t n,
                     Work& work) {
  DetectorPass<Work> detector(core, primary, primaryGain, reference, referenceScale);
  for (std::int32_t i = 0; i < n; ++i) detector.Step(work, i);
  detector.Store(work, scratch, n);
}

// LimiterRemoval of eight magnitudes: L interpolated in the curve.
ZVK_AVX2 inline __m256 LimiterRemovalInLanes(__m256 magnitude) {
  const __m256 b = _mm256_mul_ps(magnitude, _mm256_set1_ps(kSoftLimitStepsPerUnit));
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
  return _mm256_blendv_ps(_mm256_set1_ps(softClipCurve[kSoftLimitSteps]), interpolated, inRange);
}

ZVK_AVX2 inline __m256 Magnitude(__m256 a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }

// The soft limiter on eight values: A - L * A.
ZVK_AVX2 inline __m256 SoftLimit(__m256 a) {
  return _mm256_sub_ps(a, _mm256_mul_ps(LimiterRemovalInLanes(Magnitude(a)), a));
}

// SoftLimitLinked on eight frames of a pair, in place: L from the louder
// magnitude (LouderOf is maxps), taken from both.
ZVK_AVX2 inline void SoftLimitLinked(__m256& first, __m256& second) {
  const __m256 removed = LimiterRemovalInLanes(_mm256_max_ps(Magnitude(first), Magnitude(second)));
  first = _mm256_sub_ps(first, _mm256_mul_ps(removed, first));
  second = _mm256_sub_ps(second, _mm256_mul_ps(removed, second));
}

// Pass D: the band gains blended with the curves, the ordered mix-down and
// the limiter, eight frames at a time. bands: one row of bandStride floats
// per band 0..6; bandGains: one row of kMaxBlockFrames per band 0..5; mix,
// gain and output 32-byte aligned, all zero-padded to the next group.
ZVK_AVX2 inline void MixDown(bool limit, const float* bands, int bandStride, const float* bandGains,
                             const float* mixCurve, const float* gainCurve, float* output,
                             float* block, std::int32_t n) {
  const __m256 one = _mm256_set1_ps(1.0f);
  for (int g = 0; g < RoundUpToGroup(n); g += kGroup) {
    const __m256 mix = _mm256_load_ps(mixCurve + g);
    const __m256 gain = _mm256_load_ps(gainCurve + g);
    __m256 weighted[kAdaptiveBands];
    for (int k = 0; k < kAdaptiveBands; ++k) {
      __m256 adapted = _mm256_load_ps(bandGains + k * kMaxBlockFrames + g);
      if (k == kLiftedBand) adapted = _mm256_mul_ps(adapted, _mm256_set1_ps(kLiftedBandFactor));
      const __m256 bandWeight = _mm256_mul_ps(
          _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_set1_ps(bandOffset[k]), adapted), mix),
                        one),
          gain);
      weighted[k] = _mm256_mul_ps(_mm256_load_ps(bands + k * bandStride + g), bandWeight);
    }
    __m256 a = _mm256_add_ps(weighted[0], weighted[1]);
    for (int k = 2; k < kAdaptiveBands; ++k) a = _mm256_add_ps(a, weighted[k]);
    a = _mm256_add_ps(a,
                      _mm256_mul_ps(_mm256_load_ps(bands + kExtraBandLane * bandStride + g), gain));
    _mm256_store_ps(output + g, limit ? SoftLimit(a) : a);
  }
  for (std::int32_t i = 0; i < n; ++i) block[i] = output[i];
}

// The tiny-value flush of eight values: strictly inside (-kFlushLimit,
// kFlushLimit) becomes +0 (-0 included), a value that is not a number stays,
// as FlushTiny does.
ZVK_AVX2 inline __m256 FlushTinyLanes(__m256 v) {
  const __m256 tiny = _mm256_and_ps(_mm256_cmp_ps(v, _mm256_set1_ps(-kFlushLimit), _CMP_GT_OQ),
                                    _mm256_cmp_ps(v, _mm256_set1_ps(kFlushLimit), _CMP_LT_OQ));
  return _mm256_andnot_ps(tiny, v);
}

}  // namespace
}  // namespace zvk::lanes
