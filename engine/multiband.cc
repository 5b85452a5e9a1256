/*
 * Splits a block into bands, computes a gain curve for each adaptive band and sums the weighted
 * bands back into the same buffer. MultibandSection runs the stages in a fixed order, because each
 * reads scratch regions that an earlier one filled: band outputs, then the detection envelope,
 * then the gain curves, then the mix-down. Envelopes, gains and filter states live in the rate
 * record and carry over from block to block, so the tiny-value flush comes last, once they hold
 * their final values.
 */
#include "engine/multiband.h"

#include <cmath>
#include <cstdint>

#include "engine/band_gain.h"
#include "engine/engine_constants.h"
#include "engine/filters.h"
#include "engine/multiband_stages.h"
#include "engine/rate_record.h"
#include "engine/scratch_layout.h"
#include "engine/soft_limiter.h"
#include "engine/tables/multiband_tables.h"
#include "engine/tiny_flush.h"

namespace zvk {
namespace {

// Scratch regions of count floats each.
constexpr int kBandOutputRegion = 0;  // regions 0..6: bands 0..6
constexpr int kBandGainRegion = 7;    // regions 7..12: gain curves of bands 0..5
constexpr int kSumRegion = 13;        // detection sum, then its envelope
constexpr int kExtraBand = 6;
static_assert(kSumRegion + 1 == kMultibandScratchRegions);

void Fill(float* out, std::int32_t count, float value) {
  for (std::int32_t n = 0; n < count; ++n) out[n] = value;
}

}  // namespace

void FilterBands(const RateRecord& rc, BiquadState* states, bool extraBand, const float* block,
                 float* bands, std::int32_t count) {
  auto region = [bands, count](int r) { return bands + r * count; };
  // Every band is filtered from the block before the block is overwritten.
  for (int j = 0; j < kAdaptiveBands; ++j) {
    // States are spaced two per band whether or not a band uses both, so band 3 starts at index 6
    // and band 6 at 12.
    RunBandFilter(rc.bands[j], &states[2 * j], block, region(j), count);
  }
  // Band 6 is not filtered while off, so its state waits unchanged.
  if (!extraBand) {
    // MixDownBands reads region 6 unconditionally, so without the zeros stale scratch would reach
    // the output.
    Fill(region(kExtraBand), count, 0.0f);
  } else {
    RunBandFilter(rc.bands[kExtraBand], &states[2 * kExtraBand], block, region(kExtraBand), count);
  }
}

void FormDetectionSum(const float* bands, float* sum, std::int32_t count) {
  Fill(sum, count, 0.0f);
  for (int j = 0; j < kAdaptiveBands; ++j) {
    const float* band = bands + j * count;
    for (std::int32_t n = 0; n < count; ++n) sum[n] = sum[n] + band[n] * sumWeight[j];
  }
}

void BlendBandGain(int k, float* bandGain, const float* mix, const float* gain,
                   std::int32_t count) {
  // The curve is doubled here, after AdaptBandGain has returned, so the stored band gain stays
  // undoubled.
  if (k == kLiftedBand) {
    for (std::int32_t n = 0; n < count; ++n) bandGain[n] = bandGain[n] * kLiftedBandFactor;
  }
  // Blend the adaptive gain with unity by the mix curve.
  for (std::int32_t n = 0; n < count; ++n) {
    // At mix 0 the band gets the plain gain curve. With bandOffset + bandGain = 0.5, mix 0.5 and
    // gain 2, the factor is (0.25 + 1) * 2 = 2.5.
    bandGain[n] = ((bandOffset[k] + bandGain[n]) * mix[n] + 1.0f) * gain[n];
  }
}

void MixDownBands(const float* bands, const float* bandGains, const float* gain, float* block,
                  std::int32_t count) {
  const float* b0 = bands + 0 * count;
  const float* b1 = bands + 1 * count;
  const float* b2 = bands + 2 * count;
  const float* b3 = bands + 3 * count;
  const float* b4 = bands + 4 * count;
  const float* b5 = bands + 5 * count;
  const float* b6 = bands + 6 * count;
  const float* g0 = bandGains + 0 * count;
  const float* g1 = bandGains + 1 * count;
  const float* g2 = bandGains + 2 * count;
  const float* g3 = bandGains + 3 * count;
  const float* g4 = bandGains + 4 * count;
  const float* g5 = bandGains + 5 * count;
  for (std::int32_t n = 0; n < count; ++n) {
    // The parentheses fix the order of the additions; regrouping them could change the rounding.
    // Band 6 has no adapted curve and takes the gain curve directly.
    const float a =
        (((((b0[n] * g0[n] + b1[n] * g1[n]) + b2[n] * g2[n]) + b3[n] * g3[n]) + b4[n] * g4[n]) +
         b5[n] * g5[n]) +
        b6[n] * gain[n];
    block[n] = a;
  }
}

void MultibandSection(EngineCore& core, float* block, const float* mix, const float* gain,
                      float* scratch, std::int32_t count) {
  RateRecord& rc = *core.rateRecord;
  MultibandState& state = rc.multiband;
  auto region = [scratch, count](int r) { return scratch + r * count; };

  FilterBands(rc, state.sectionState, core.extraBandEnabled != 0, block, region(kBandOutputRegion),
              count);

  float* sum = region(kSumRegion);
  FormDetectionSum(region(kBandOutputRegion), sum, count);
  // Peak envelope of the sum: instant attack, exponential release.
  for (std::int32_t n = 0; n < count; ++n) {
    const float a = std::fabs(sum[n]);
    // With a release of 0.9 and an envelope of 0.5, a peak of 0.6 sets 0.6 at once, and a
    // following 0.1 gives 0.54. A not-a-number sum fails the comparison, so it only releases and
    // never enters the envelope.
    if (a > state.sumEnvelope) {
      state.sumEnvelope = a;
    } else {
      state.sumEnvelope = state.sumEnvelope * rc.sumEnvRelease;
    }
    sum[n] = state.sumEnvelope;
  }

  for (int k = 0; k < kAdaptiveBands; ++k) {
    float* bandGain = region(kBandGainRegion + k);
    AdaptBandGain(region(kBandOutputRegion + k), bandGain, k, sum, state.bandGain[k],
                  state.bandEnvelope[k], rc.gainAdaptStep, rc.bandEnvRelease, count);
    BlendBandGain(k, bandGain, mix, gain, count);
  }

  MixDownBands(region(kBandOutputRegion), region(kBandGainRegion), gain, block, count);
  if (core.limiterEnabled != 0) SoftLimit(block, count);

  FlushBandState(state, count);
}

void FlushBandState(MultibandState& state, std::int32_t count) {
  float* values = StateFloats(state);
  if (count >= kShortBlockFrames) {
    for (int i = 0; i < kMultibandFloats; ++i) FlushTiny(values[i]);
    // A full flush leaves no turn pending, so the next short block starts again at the first entry
    // of the order.
    state.flushCursor = 0;
    return;
  }
  FlushInTurn(values, kBandFlushOrder.data(), kMultibandFloats, state.flushCursor,
              kShortBlockFlushes);
}

}  // namespace zvk
