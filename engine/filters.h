// Filter primitives: one transposed direct form II biquad section and one
// band of the filter bank (a cascade of sections).
//
// Coefficient set, five floats: b0, c1, b1, c2, b2 with the feedback stored
// negated (c1 = -a1, c2 = -a2), so H(z) = (b0 + b1 z^-1 + b2 z^-2) /
// (1 - c1 z^-1 - c2 z^-2).
#pragma once

#include <cstdint>

namespace zvk {

// A BandTable: a header of two floats, then one entry per section of a
// leading 1.0 and the five coefficients.
inline constexpr int kBandTableHeaderFloats = 2;
inline constexpr int kSectionEntryFloats = 6;
inline constexpr int kEntryLeadingFloats = 1;

// State of one section.
struct BiquadState {
  float s1;
  float s2;
};
static_assert(sizeof(BiquadState) == 2 * sizeof(float));

// One band of the filter bank.
struct BandFilter {
  const float* const* source;  // slot holding the address of the input block
  const float* coefficients;   // its BandTable
  BiquadState* state;          // one state per section, back to back
  std::int32_t sectionCount;   // 0, 1 or 2; 0 makes the band silent
};

// Filters count samples; out may equal in.
void RunBiquad(const float* in, float* out, std::int32_t count, const float* coefficients,
               BiquadState& state);

// Writes count samples of the band's output and advances its section states.
void RunBandFilter(const BandFilter& band, float* out, std::int32_t count);

}  // namespace zvk
