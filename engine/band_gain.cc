#include "engine/band_gain.h"

#include "engine/engine_constants.h"
#include "engine/tables/band_scale.h"

namespace zvk {

void AdaptBandGain(const float* band, float* gain, std::int32_t bandIndex,
                   const float* referenceEnvelope, float& gainState, float& envelopeState,
                   float step, float release, std::int32_t count) {
  const float scale = bandScale[bandIndex];
  float g = gainState;
  float envelope = envelopeState;
  for (std::int32_t n = 0; n < count; ++n) {
    // Integrate the gap between the reference envelope and the band envelope
    // of the previous sample; a NaN gap parks the gain at 0.
    float d = (referenceEnvelope[n] - envelope) * step + g;
    if (d > kMaxGain) {
      d = kMaxGain;
    } else if (!(d >= 0.0f)) {
      d = 0.0f;
    }
    g = d;
    const float scaled = d * scale;
    gain[n] = scaled;
    // Positive-peak follower of the gained band: instant attack, exponential release.
    const float t = scaled * band[n];
    if (t > envelope) {
      envelope = t;
    } else {
      envelope = envelope * release;
    }
  }
  gainState = g;
  envelopeState = envelope;
}

}  // namespace zvk
