// Filter primitives: one transposed direct form II biquad section and one
// band of the filter bank (a cascade of sections).
//
// Coefficient set, five floats: b0, c1, b1, c2, b2 with the feedback stored
// negated (c1 = -a1, c2 = -a2), so H(z) = (b0 + b1 z^-1 + b2 z^-2) /
// (1 - c1 z^-1 - c2 z^-2).
#pragma once

#include <cstdint>

namespace zvk {

// Floats of one coefficient set; a band's sections lie back to back.
inline constexpr int kSectionFloats = 5;

// State of one section.
struct BiquadState {
  float s1;
  float s2;
};
static_assert(sizeof(BiquadState) == 2 * sizeof(float));

// One band of the filter bank: constants only, its states live with the
// multi-band state.
struct BandFilter {
  const float* coefficients;  // its sections, kSectionFloats each, back to back
  std::int32_t sectionCount;  // 0, 1 or 2; 0 makes the band silent
};

// Filters count samples; out may equal in.
void RunBiquad(const float* in, float* out, std::int32_t count, const float* coefficients,
               BiquadState& state);

// Writes count samples of the band's output for the block in and advances
// its section states, one per section, back to back; out may equal in.
void RunBandFilter(const BandFilter& band, BiquadState* states, const float* in, float* out,
                   std::int32_t count);

}  // namespace zvk
