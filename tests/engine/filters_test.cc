/*
 * Checks the recursive filter kernel RunBiquad and the cascade RunBandFilter builds from it. Small
 * impulse cases fix the meaning and order of the five coefficients; noise runs then compare two
 * ways of computing the same output bit for bit. The filter's memory lives in the caller's
 * BiquadState, which carries the recursion from one block to the next, so the tests check the
 * states as well as the samples.
 */
#include "engine/filters.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace zvk {
namespace {

std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// Compares the first count samples only, so buffers may be longer than the part that was filtered.
void ExpectSameBits(const float* a, const float* b, int count) {
  for (int i = 0; i < count; ++i) EXPECT_EQ(Bits(a[i]), Bits(b[i])) << "sample " << i;
}

// The standard fixes the output of mt19937 but not that of the distribution, so samples may differ
// between libraries. The tests therefore compare runs over the same input and record no values.
std::vector<float> Noise(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> range(-1.0f, 1.0f);
  std::vector<float> samples(count);
  for (float& s : samples) s = range(rng);
  return samples;
}

// A band-pass section pair of the filter bank (b0, c1, b1, c2, b2).
constexpr float kSection1[5] = {0.033160746f, 1.9615344f, -0.06415998f, -0.97027487f, 0.033160746f};
// The poles are a complex pair of radius sqrt(0.9815218), about 0.991, so the response decays
// slowly: after 64 samples over half of its envelope is left. An error in the carried state
// therefore stays visible to the end of a block.
constexpr float kSection2[5] = {1.0f, 1.978168f, -1.9995455f, -0.9815218f, 1.0f};

struct ImpulseCase {
  const char* name;
  float coefficients[5];
  float response[5];
};

// The feedback coefficients are stored negated and therefore added.
TEST(RunBiquadTest, ImpulseResponsesShowCoefficientRoles) {
  // The values are powers of two, so the expected outputs are exact. With c1 = 0.5 each output is
  // half the one before: 1, 0.5, 0.25. In the last case the second sample is b1 * 1 + c1 * 1 = 1 -
  // 1 = 0, and the recursion stays at zero from there.
  const ImpulseCase cases[] = {
      {"b0 scales", {0.5f, 0, 0, 0, 0}, {0.5f, 0, 0, 0, 0}},
      {"b1 delays one", {0, 0, 1, 0, 0}, {0, 1, 0, 0, 0}},
      {"b2 delays two", {0, 0, 0, 0, 1}, {0, 0, 1, 0, 0}},
      {"c1 feeds back one", {1, 0.5f, 0, 0, 0}, {1, 0.5f, 0.25f, 0.125f, 0.0625f}},
      {"c2 feeds back two", {1, 0, 0, 0.25f, 0}, {1, 0, 0.25f, 0, 0.0625f}},
      {"c1 and b1 together", {1, -1, 1, 0, 0}, {1, 0, 0, 0, 0}},
  };
  for (const ImpulseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const float impulse[5] = {1, 0, 0, 0, 0};
    float out[5];
    BiquadState state{0, 0};
    RunBiquad(impulse, out, 5, c.coefficients, state);
    ExpectSameBits(out, c.response, 5);
  }
}

TEST(RunBiquadTest, InPlaceEqualsOutOfPlace) {
  const std::vector<float> input = Noise(64, 1);
  for (int count : {1, 3, 4, 5, 63, 64}) {
    std::vector<float> separate(64, 0.0f);
    std::vector<float> inPlace = input;
    // A nonzero start also shows that both runs pick up the state they are given.
    BiquadState a{0.25f, -0.125f};
    BiquadState b = a;
    RunBiquad(input.data(), separate.data(), count, kSection1, a);
    // In place, an input sample must be read before its output overwrites it.
    RunBiquad(inPlace.data(), inPlace.data(), count, kSection1, b);
    ExpectSameBits(separate.data(), inPlace.data(), count);
    EXPECT_EQ(Bits(a.s1), Bits(b.s1));
    EXPECT_EQ(Bits(a.s2), Bits(b.s2));
  }
}

// Short blocks and any split of a long block continue the same recursion.
TEST(RunBiquadTest, SplitBlocksEqualOneLongBlock) {
  const std::vector<float> input = Noise(64, 2);
  std::vector<float> whole(64);
  BiquadState wholeState{0, 0};
  RunBiquad(input.data(), whole.data(), 64, kSection2, wholeState);

  // The recursion looks back two samples, so a first block of one or two frames is the hard case:
  // the state must still hold what the next block needs.
  for (int first : {1, 2, 3}) {
    std::vector<float> part(64);
    BiquadState state{0, 0};
    RunBiquad(input.data(), part.data(), first, kSection2, state);
    ExpectSameBits(part.data(), whole.data(), first);
    RunBiquad(input.data() + first, part.data() + first, 64 - first, kSection2, state);
    ExpectSameBits(part.data(), whole.data(), 64);
    EXPECT_EQ(Bits(state.s1), Bits(wholeState.s1));
    EXPECT_EQ(Bits(state.s2), Bits(wholeState.s2));
  }
}

TEST(RunBiquadTest, EmptyCountWritesNothing) {
  const float input[1] = {1.0f};
  // A negative count must act like zero, leaving both the output and the state as they were.
  for (int count : {0, -1, -64}) {
    float out[1] = {7.0f};
    BiquadState state{0.5f, 0.25f};
    RunBiquad(input, out, count, kSection1, state);
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(state.s1, 0.5f);
    EXPECT_EQ(state.s2, 0.25f);
  }
}

// A band of two sections back to back, and a third state the band must
// leave alone.
struct BandFixture : ::testing::Test {
  std::array<float, 2 * kSectionFloats> table{
      kSection1[0], kSection1[1], kSection1[2], kSection1[3], kSection1[4],
      kSection2[0], kSection2[1], kSection2[2], kSection2[3], kSection2[4]};
  std::vector<float> input = Noise(64, 3);
  BiquadState states[3] = {{0, 0}, {0, 0}, {123.0f, -456.0f}};  // [2]: must stay untouched

  // The band points into the fixture's table rather than owning coefficients, so the table must
  // outlive it.
  BandFilter Band(std::int32_t sections) { return BandFilter{table.data(), sections}; }
};

TEST_F(BandFixture, TwoSectionsCascadeThroughTheOutput) {
  std::vector<float> expected(64);
  BiquadState s1{0, 0}, s2{0, 0};
  RunBiquad(input.data(), expected.data(), 64, kSection1, s1);
  // The second section reads and overwrites the first one's output, which is the cascade the band
  // has to reproduce.
  RunBiquad(expected.data(), expected.data(), 64, kSection2, s2);

  std::vector<float> out(64);
  RunBandFilter(Band(2), states, input.data(), out.data(), 64);
  ExpectSameBits(out.data(), expected.data(), 64);
  EXPECT_EQ(Bits(states[0].s1), Bits(s1.s1));
  EXPECT_EQ(Bits(states[1].s2), Bits(s2.s2));
  EXPECT_EQ(states[2].s1, 123.0f);
}

TEST_F(BandFixture, OneSectionUsesOnlyTheFirstState) {
  std::vector<float> expected(64);
  BiquadState s1{0, 0};
  RunBiquad(input.data(), expected.data(), 64, kSection1, s1);

  // Nonzero marks: a second section run by mistake would change them.
  states[1] = {9.0f, 9.0f};
  std::vector<float> out(64);
  RunBandFilter(Band(1), states, input.data(), out.data(), 64);
  ExpectSameBits(out.data(), expected.data(), 64);
  EXPECT_EQ(states[1].s1, 9.0f);
  EXPECT_EQ(states[1].s2, 9.0f);
}

TEST_F(BandFixture, FiltersInPlaceWhenTheOutputIsTheInput) {
  std::vector<float> expected(64);
  RunBandFilter(Band(2), states, input.data(), expected.data(), 64);
  // The first run has already advanced the fixture's states, so the in-place run needs its own
  // zeroed pair. It comes second because it destroys the input.
  BiquadState again[2] = {};
  RunBandFilter(Band(2), again, input.data(), input.data(), 64);
  ExpectSameBits(input.data(), expected.data(), 64);
  EXPECT_EQ(Bits(again[1].s1), Bits(states[1].s1));
}

TEST_F(BandFixture, NoSectionsWriteSilenceAndTouchNoState) {
  states[0] = {1.0f, 2.0f};
  states[1] = {3.0f, 4.0f};
  std::vector<float> out(64, 5.0f);
  // Only 17 of the 64 frames are requested, so out[17] is the first sample that must keep its fill
  // value of 5.
  RunBandFilter(Band(0), states, input.data(), out.data(), 17);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(Bits(out[i]), Bits(0.0f)) << i;
  EXPECT_EQ(out[17], 5.0f);
  EXPECT_EQ(states[0].s1, 1.0f);
  EXPECT_EQ(states[0].s2, 2.0f);
  EXPECT_EQ(states[1].s1, 3.0f);
  EXPECT_EQ(states[1].s2, 4.0f);

  RunBandFilter(Band(0), states, input.data(), out.data(), 0);  // an empty block writes nothing
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[17], 5.0f);
}

}  // namespace
}  // namespace zvk
