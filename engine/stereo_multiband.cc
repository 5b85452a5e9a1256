/*
 * Runs the multi-band section on two channels that share one set of gains. Each channel is
 * filtered into its own bands and detection sum; the louder sum drives one peak envelope, which
 * steers the adaptive bands' gains, and both channels are mixed down with the same curves. Gains
 * and envelopes live in the first channel's record, while the second adds its section states and
 * work area.
 */
#include "engine/stereo_multiband.h"

#include <cmath>
#include <cstdint>

#include "engine/engine_constants.h"
#include "engine/multiband.h"
#include "engine/multiband_stages.h"
#include "engine/rate_record.h"
#include "engine/scratch_layout.h"
#include "engine/soft_limiter.h"
#include "engine/stereo_link.h"
#include "engine/tables/band_scale.h"

namespace zvk {
namespace {

// The first channel's regions of count floats, as the mono section has
// them; the second channel's bands and sum in its own work area.
constexpr int kBandOutputRegion = 0;  // regions 0..6: bands 0..6
constexpr int kBandGainRegion = 7;    // regions 7..12: gain curves of bands 0..5
constexpr int kSumRegion = 13;        // detection sum, then the linked envelope
constexpr int kSecondSumRegion = 7;   // in the second channel's work area
// The sum is the last region of the second work area, which holds blocks of up to kMaxBlockFrames.
static_assert(kSecondSumRegion + 1 == kSecondChannelRegions);

}  // namespace

// The gain integrates the gap between the reference and the band's own envelope. With gain 0.5,
// reference 0.6, envelope 0.2 and step 0.1, d is 0.4 * 0.1 + 0.5 = 0.54 before clamping. The
// envelope then follows the scaled output, so each sample's result steers the next.
void AdaptLinkedBandGain(const float* first, const float* second, float* gain,
                         std::int32_t bandIndex, const float* referenceEnvelope, float& gainState,
                         float& envelopeState, float step, float release, std::int32_t count) {
  const float scale = bandScale[bandIndex];
  float g = gainState;
  float envelope = envelopeState;
  for (std::int32_t n = 0; n < count; ++n) {
    float d = (referenceEnvelope[n] - envelope) * step + g;
    if (d > kMaxGain) {
      d = kMaxGain;
    } else if (!(d >= 0.0f)) {
      // The negated test also catches a not-a-number d, so it cannot stay in the gain state.
      d = 0.0f;
    }
    g = d;
    const float scaled = d * scale;
    gain[n] = scaled;
    // Signed values are compared: scaled samples of -0.8 and 0.3 count as 0.3.
    const float t = LouderOf(scaled * first[n], scaled * second[n]);
    if (t > envelope) {
      envelope = t;
    } else {
      envelope = envelope * release;
    }
  }
  gainState = g;
  envelopeState = envelope;
}

void StereoMultibandSection(EngineCore& core, StereoChannel& second, float* left, float* right,
                            const float* mix, const float* gain, float* scratch,
                            std::int32_t count) {
  RateRecord& rc = *core.rateRecord;
  MultibandState& state = rc.multiband;
  auto region = [scratch, count](int r) { return scratch + r * count; };
  auto secondRegion = [&second, count](int r) { return second.scratch + r * count; };
  const bool extraBand = core.extraBandEnabled != 0;

  FilterBands(rc, state.sectionState, extraBand, left, region(kBandOutputRegion), count);
  FilterBands(rc, second.bank.sectionState, extraBand, right, secondRegion(kBandOutputRegion),
              count);

  float* sum = region(kSumRegion);
  float* secondSum = secondRegion(kSecondSumRegion);
  FormDetectionSum(region(kBandOutputRegion), sum, count);
  FormDetectionSum(secondRegion(kBandOutputRegion), secondSum, count);
  // One peak envelope of the louder channel's sum.
  for (std::int32_t n = 0; n < count; ++n) {
    const float a = LouderOf(std::fabs(sum[n]), std::fabs(secondSum[n]));
    if (a > state.sumEnvelope) {
      state.sumEnvelope = a;
    } else {
      state.sumEnvelope = state.sumEnvelope * rc.sumEnvRelease;
    }
    // Overwrites the sum just read; the band loop takes this region as its reference.
    sum[n] = state.sumEnvelope;
  }

  for (int k = 0; k < kAdaptiveBands; ++k) {
    float* bandGain = region(kBandGainRegion + k);
    AdaptLinkedBandGain(region(kBandOutputRegion + k), secondRegion(kBandOutputRegion + k),
                        bandGain, k, sum, state.bandGain[k], state.bandEnvelope[k],
                        rc.gainAdaptStep, rc.bandEnvRelease, count);
    // Blending follows adaptation, so it does not feed back into the band's gain or envelope
    // state.
    BlendBandGain(k, bandGain, mix, gain, count);
  }

  MixDownBands(region(kBandOutputRegion), region(kBandGainRegion), gain, left, count);
  MixDownBands(secondRegion(kBandOutputRegion), region(kBandGainRegion), gain, right, count);
  if (core.limiterEnabled != 0) SoftLimitLinked(left, right, count);

  FlushBandState(state, count);
  FlushBandState(second.bank, count);
}

}  // namespace zvk
