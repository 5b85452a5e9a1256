// The stages of the multi-band section over one channel's regions, shared by
// the mono section and the linked stereo one, so that each stage's
// arithmetic is written once. Regions are runs of count floats back to
// back: bands 0..6, then (mono) the gain curves of bands 0..5 and the
// detection sum.
#pragma once

#include <cstdint>

#include "engine/filters.h"
#include "engine/rate_record.h"

namespace zvk {

// Bands 0..5 of block through their sections into regions 0..5; band 6
// into region 6 when extraBand, silence otherwise (its state then waits
// unchanged). states: the channel's kSectionStateCount section states.
void FilterBands(const RateRecord& rc, BiquadState* states, bool extraBand, const float* block,
                 float* bands, std::int32_t count);

// sum[n] = 0 + band j [n] * sumWeight[j] for j = 0..5 in order.
void FormDetectionSum(const float* bands, float* sum, std::int32_t count);

// Band k's adapted gain curve, in place: doubled for the lifted band, then
// blended with unity by the mix curve and scaled by the gain curve.
void BlendBandGain(int k, float* bandGain, const float* mix, const float* gain, std::int32_t count);

// The ordered mix-down of bands 0..6 with the blended gains of bands 0..5
// (six regions) and the gain curve for band 6, into block.
void MixDownBands(const float* bands, const float* bandGains, const float* gain, float* block,
                  std::int32_t count);

}  // namespace zvk
