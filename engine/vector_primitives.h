// The vector kernel's lane primitives over plain arrays, so that each can be
// held bit for bit to its scalar definition on its own, at any length. They
// run AVX2 code: call them only where VectorKernelAvailable(). Defined in
// vector_kernel_avx2.cc, where the kernel uses the same code; a build with
// ZVK_FAST_PATH=OFF has none of them.
#pragma once

#include <cstdint>

#include "engine/lane_plan.h"
#include "engine/rate_record.h"

namespace zvk {

// values[0, n) through the soft limiter eight at a time, in place: the bits
// of SoftLimit.
void SoftLimitInLanes(float* values, std::int32_t n);

// The detection sum of one frame from its eight lane products: 0, then
// + products[j] for j = 0..5, in that order; lanes 6 and 7 take no part.
float DetectionSumInLanes(const float* products);

// The 8 x 8 transposes of a block: frames[i][l] for i < n goes to
// bands[l * stride + i], with zeros from n to the next multiple of eight.
// frames and bands are 32-byte aligned and stride is a multiple of eight.
void TransposeInLanes(const float (*frames)[kLanes], float* bands, int stride, std::int32_t n);

// The lag sums 0..15 of y and of z over n frames: sums[k] is the in-order
// sum of y[i] * y[i + k] over i < n - k (0 where that is no i). Both inputs
// hold 16 zeros beyond n.
void LagSumsInLanes(const float* y, const float* z, std::int32_t n, float* ySums, float* zSums);

// The detection sum and the six band gains, bands in lanes, frame by frame
// over n frames of bands[i][l] (bands 0..5 in lanes 0..5), as the multi-band
// section forms them: the rate record's multi-band state advances and
// gains[i][l] (32-byte aligned) gets band l's gain curve (lanes 6 and 7: 0).
void BandGainsInLanes(RateRecord& rc, const float (*bands)[kLanes], std::int32_t n,
                      float (*gains)[kLanes]);

// FlushBandState after a whole block, eight floats at a time.
void FlushWholeBlockInLanes(MultibandState& state);

}  // namespace zvk
