#include "engine/multiband.h"

#include <cmath>
#include <cstdint>

#include "engine/band_gain.h"
#include "engine/engine_constants.h"
#include "engine/filters.h"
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

void MultibandSection(EngineCore& core, float* block, const float* mix, const float* gain,
                      float* scratch, std::int32_t count) {
  RateRecord& rc = *core.rateRecord;
  MultibandState& state = rc.multiband;
  auto region = [scratch, count](int r) { return scratch + r * count; };

  // Every band is filtered from the block before the block is overwritten.
  for (int j = 0; j < kAdaptiveBands; ++j) {
    RunBandFilter(rc.bands[j], &state.sectionState[2 * j], block, region(kBandOutputRegion + j),
                  count);
  }
  // Band 6 is not filtered while off, so its state waits unchanged.
  if (core.extraBandEnabled == 0) {
    Fill(region(kExtraBand), count, 0.0f);
  } else {
    RunBandFilter(rc.bands[kExtraBand], &state.sectionState[2 * kExtraBand], block,
                  region(kExtraBand), count);
  }

  float* sum = region(kSumRegion);
  Fill(sum, count, 0.0f);
  for (int j = 0; j < kAdaptiveBands; ++j) {
    const float* band = region(kBandOutputRegion + j);
    for (std::int32_t n = 0; n < count; ++n) sum[n] = sum[n] + band[n] * sumWeight[j];
  }
  // Peak envelope of the sum: instant attack, exponential release.
  for (std::int32_t n = 0; n < count; ++n) {
    const float a = std::fabs(sum[n]);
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
    if (k == kLiftedBand) {
      for (std::int32_t n = 0; n < count; ++n) bandGain[n] = bandGain[n] * kLiftedBandFactor;
    }
    // Blend the adaptive gain with unity by the mix curve.
    for (std::int32_t n = 0; n < count; ++n) {
      bandGain[n] = ((bandOffset[k] + bandGain[n]) * mix[n] + 1.0f) * gain[n];
    }
  }

  const float* b0 = region(0);
  const float* b1 = region(1);
  const float* b2 = region(2);
  const float* b3 = region(3);
  const float* b4 = region(4);
  const float* b5 = region(5);
  const float* b6 = region(6);
  const float* g0 = region(kBandGainRegion + 0);
  const float* g1 = region(kBandGainRegion + 1);
  const float* g2 = region(kBandGainRegion + 2);
  const float* g3 = region(kBandGainRegion + 3);
  const float* g4 = region(kBandGainRegion + 4);
  const float* g5 = region(kBandGainRegion + 5);
  for (std::int32_t n = 0; n < count; ++n) {
    const float a =
        (((((b0[n] * g0[n] + b1[n] * g1[n]) + b2[n] * g2[n]) + b3[n] * g3[n]) + b4[n] * g4[n]) +
         b5[n] * g5[n]) +
        b6[n] * gain[n];
    block[n] = a;
  }
  if (core.limiterEnabled != 0) SoftLimit(block, count);

  FlushBandState(state, count);
}

void FlushBandState(MultibandState& state, std::int32_t count) {
  float* values = StateFloats(state);
  if (count >= kShortBlockFrames) {
    for (int i = 0; i < kMultibandFloats; ++i) FlushTiny(values[i]);
    state.flushCursor = 0;
    return;
  }
  FlushInTurn(values, kBandFlushOrder.data(), kMultibandFloats, state.flushCursor,
              kShortBlockFlushes);
}

}  // namespace zvk
