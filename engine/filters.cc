#include "engine/filters.h"

#include "engine/tables/band_scale.h"

namespace zvk {
namespace {

// A band table starts with a two-float header; each section entry is a
// leading word followed by the five coefficients.
constexpr int kBandTableHeader = 2;
constexpr int kSectionEntryFloats = 6;
constexpr int kEntryLeadingWord = 1;

constexpr float kMaxBandGain = 4.0f;

}  // namespace

void RunBiquad(const float* in, float* out, std::int32_t count, const float* coefficients,
               BiquadState& state) {
  const float b0 = coefficients[0];
  const float c1 = coefficients[1];
  const float b1 = coefficients[2];
  const float c2 = coefficients[3];
  const float b2 = coefficients[4];
  float s1 = state.s1;
  float s2 = state.s2;
  for (std::int32_t n = 0; n < count; ++n) {
    const float x = in[n];  // read before the write, so in may equal out
    const float y = x * b0 + s1;
    out[n] = y;
    s1 = (y * c1 + x * b1) + s2;
    s2 = y * c2 + x * b2;
  }
  state.s1 = s1;
  state.s2 = s2;
}

void RunBandFilter(const BandFilter& band, float* out, std::int32_t count) {
  const float* source = *band.source;
  if (band.sectionCount == 0) {
    for (std::int32_t n = 0; n < count; ++n) out[n] = 0.0f;
    return;
  }
  for (std::int32_t i = 0; i < band.sectionCount; ++i) {
    const float* coefficients =
        band.coefficients + kBandTableHeader + kSectionEntryFloats * i + kEntryLeadingWord;
    RunBiquad(i == 0 ? source : out, out, count, coefficients, band.state[i]);
  }
}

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
    if (d > kMaxBandGain) {
      d = kMaxBandGain;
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
