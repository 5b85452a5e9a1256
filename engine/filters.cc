/*
 * Filters blocks of samples, a band being its sections run one after another over the whole block,
 * with the caller's states carrying each section from one block to the next.
 */
#include "engine/filters.h"

namespace zvk {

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
    // Takes the old s2, so it must come before s2 is overwritten.
    s1 = (y * c1 + x * b1) + s2;
    s2 = y * c2 + x * b2;
  }
  state.s1 = s1;
  state.s2 = s2;
}

void RunBandFilter(const BandFilter& band, BiquadState* states, const float* in, float* out,
                   std::int32_t count) {
  if (band.sectionCount == 0) {
    for (std::int32_t n = 0; n < count; ++n) out[n] = 0.0f;
    return;
  }
  for (std::int32_t i = 0; i < band.sectionCount; ++i) {
    // The first section reads in; a second one filters out in place.
    RunBiquad(i == 0 ? in : out, out, count, band.coefficients + kSectionFloats * i, states[i]);
  }
}

}  // namespace zvk
