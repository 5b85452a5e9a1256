#include "engine/filters.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "engine/tables/band_scale.h"

namespace zvk {
namespace {

std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

void ExpectSameBits(const float* a, const float* b, int count) {
  for (int i = 0; i < count; ++i) EXPECT_EQ(Bits(a[i]), Bits(b[i])) << "sample " << i;
}

std::vector<float> Noise(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> range(-1.0f, 1.0f);
  std::vector<float> samples(count);
  for (float& s : samples) s = range(rng);
  return samples;
}

// A band-pass section pair of the filter bank (b0, c1, b1, c2, b2).
constexpr float kSection1[5] = {0.033160746f, 1.9615344f, -0.06415998f, -0.97027487f,
                                0.033160746f};
constexpr float kSection2[5] = {1.0f, 1.978168f, -1.9995455f, -0.9815218f, 1.0f};

struct ImpulseCase {
  const char* name;
  float coefficients[5];
  float response[5];
};

// The feedback coefficients are stored negated and therefore added.
TEST(RunBiquadTest, ImpulseResponsesShowCoefficientRoles) {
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
    BiquadState a{0.25f, -0.125f};
    BiquadState b = a;
    RunBiquad(input.data(), separate.data(), count, kSection1, a);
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
  for (int count : {0, -1, -64}) {
    float out[1] = {7.0f};
    BiquadState state{0.5f, 0.25f};
    RunBiquad(input, out, count, kSection1, state);
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(state.s1, 0.5f);
    EXPECT_EQ(state.s2, 0.25f);
  }
}

// A band table with NaN in every word the runner must skip: the two-float
// header and each entry's leading word.
struct BandFixture : ::testing::Test {
  static constexpr float kSkip = std::numeric_limits<float>::quiet_NaN();
  std::array<float, 14> table{kSkip, kSkip, kSkip, kSection1[0], kSection1[1], kSection1[2],
                              kSection1[3], kSection1[4], kSkip, kSection2[0], kSection2[1],
                              kSection2[2], kSection2[3], kSection2[4]};
  std::vector<float> input = Noise(64, 3);
  const float* slot = input.data();
  BiquadState states[3] = {{0, 0}, {0, 0}, {123.0f, -456.0f}};  // [2]: must stay untouched

  BandFilter Band(std::int32_t sections) {
    return BandFilter{&slot, table.data(), states, sections};
  }
};

TEST_F(BandFixture, TwoSectionsCascadeThroughTheOutput) {
  std::vector<float> expected(64);
  BiquadState s1{0, 0}, s2{0, 0};
  RunBiquad(input.data(), expected.data(), 64, kSection1, s1);
  RunBiquad(expected.data(), expected.data(), 64, kSection2, s2);

  std::vector<float> out(64);
  RunBandFilter(Band(2), out.data(), 64);
  ExpectSameBits(out.data(), expected.data(), 64);
  EXPECT_EQ(Bits(states[0].s1), Bits(s1.s1));
  EXPECT_EQ(Bits(states[1].s2), Bits(s2.s2));
  EXPECT_EQ(states[2].s1, 123.0f);
}

TEST_F(BandFixture, OneSectionUsesOnlyTheFirstState) {
  std::vector<float> expected(64);
  BiquadState s1{0, 0};
  RunBiquad(input.data(), expected.data(), 64, kSection1, s1);

  states[1] = {9.0f, 9.0f};
  std::vector<float> out(64);
  RunBandFilter(Band(1), out.data(), 64);
  ExpectSameBits(out.data(), expected.data(), 64);
  EXPECT_EQ(states[1].s1, 9.0f);
  EXPECT_EQ(states[1].s2, 9.0f);
}

TEST_F(BandFixture, ReadsTheInputThroughTheSlotEachCall) {
  std::vector<float> first(64), second(64);
  RunBandFilter(Band(2), first.data(), 32);
  const std::vector<float> other = Noise(64, 4);
  slot = other.data();
  RunBandFilter(Band(2), second.data(), 32);

  BiquadState s1{0, 0}, s2{0, 0};
  std::vector<float> expected(64);
  RunBiquad(input.data(), expected.data(), 32, kSection1, s1);
  RunBiquad(expected.data(), expected.data(), 32, kSection2, s2);
  RunBiquad(other.data(), expected.data() + 32, 32, kSection1, s1);
  RunBiquad(expected.data() + 32, expected.data() + 32, 32, kSection2, s2);
  ExpectSameBits(first.data(), expected.data(), 32);
  ExpectSameBits(second.data(), expected.data() + 32, 32);
}

TEST_F(BandFixture, NoSectionsWriteSilenceAndTouchNoState) {
  states[0] = {1.0f, 2.0f};
  states[1] = {3.0f, 4.0f};
  std::vector<float> out(64, 5.0f);
  RunBandFilter(Band(0), out.data(), 17);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(Bits(out[i]), Bits(0.0f)) << i;
  EXPECT_EQ(out[17], 5.0f);
  EXPECT_EQ(states[0].s1, 1.0f);
  EXPECT_EQ(states[0].s2, 2.0f);
  EXPECT_EQ(states[1].s1, 3.0f);
  EXPECT_EQ(states[1].s2, 4.0f);

  RunBandFilter(Band(0), out.data(), 0);  // an empty block writes nothing
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[17], 5.0f);
}

TEST(BandScaleTest, TableValues) {
  const float expected[6] = {0.0f, 1.5f, 2.0f, 2.0f, 2.0f, 2.5f};
  ExpectSameBits(bandScale, expected, 6);
}

// Values chosen so that every step is exact: band 1 (scale 1.5), step 0.5,
// release 0.5. Sample 0 attacks, sample 1 releases and pulls the gain down,
// using the envelope left by sample 0.
TEST(AdaptBandGainTest, HandWorkedSequence) {
  const float x[3] = {1.0f, 1.0f, -1.0f};
  const float e[3] = {2.0f, 2.0f, 2.0f};
  float gain[3];
  float g = 1.0f, envelope = 0.0f;
  AdaptBandGain(x, gain, 1, e, g, envelope, 0.5f, 0.5f, 3);
  // n0: d = 2*0.5+1 = 2, G = 3, t = 3 > 0 -> E = 3.
  // n1: d = (2-3)*0.5+2 = 1.5, G = 2.25, t = 2.25 <= 3 -> E = 1.5.
  // n2: d = (2-1.5)*0.5+1.5 = 1.75, G = 2.625, t = -2.625 -> E = 0.75.
  const float expected[3] = {3.0f, 2.25f, 2.625f};
  ExpectSameBits(gain, expected, 3);
  EXPECT_EQ(g, 1.75f);
  EXPECT_EQ(envelope, 0.75f);
}

TEST(AdaptBandGainTest, StrongReferenceDrivesGainToExactlyFourAndHoldsIt) {
  std::vector<float> x(64, 0.0f), e(64, 1000.0f), gain(64);
  for (int band = 1; band < 6; ++band) {
    float g = 3.9f, envelope = 0.0f;
    AdaptBandGain(x.data(), gain.data(), band, e.data(), g, envelope, 0.01f, 0.99f, 64);
    EXPECT_EQ(g, 4.0f);
    for (float value : gain) EXPECT_EQ(Bits(value), Bits(4.0f * bandScale[band]));
  }
}

TEST(AdaptBandGainTest, NotANumberReferenceParksTheGainAtZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float x[4] = {0.1f, 0.1f, 0.1f, 0.1f};
  const float e[4] = {0.5f, nan, 0.5f, 0.5f};
  float gain[4];
  float g = 2.0f, envelope = 0.0f;
  AdaptBandGain(x, gain, 2, e, g, envelope, 0.25f, 0.5f, 2);
  EXPECT_EQ(Bits(g), Bits(0.0f));
  EXPECT_EQ(Bits(gain[1]), Bits(0.0f));
  EXPECT_FALSE(std::isnan(envelope));
  // It climbs again from 0 once the reference is a number.
  AdaptBandGain(x + 2, gain + 2, 2, e + 2, g, envelope, 0.25f, 0.5f, 2);
  EXPECT_GT(g, 0.0f);
}

TEST(AdaptBandGainTest, GainStaysWithinZeroAndFourOnWildInput) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> wide(-1.0e6f, 1.0e6f);
  for (int band = 0; band < 6; ++band) {
    float g = 1.0f, envelope = 0.0f;
    for (int block = 0; block < 50; ++block) {
      float x[64], e[64], gain[64];
      for (int i = 0; i < 64; ++i) {
        x[i] = wide(rng);
        e[i] = wide(rng);
      }
      AdaptBandGain(x, gain, band, e, g, envelope, 0.5f, 0.9f, 64);
      ASSERT_GE(g, 0.0f);
      ASSERT_LE(g, 4.0f);
      for (float value : gain) {
        ASSERT_GE(value, 0.0f);
        ASSERT_LE(value, 4.0f * bandScale[band]);
      }
    }
  }
}

// Band 0 has no gain curve, so its envelope only decays, whatever the input.
TEST(AdaptBandGainTest, BandZeroCurveIsZeroAndEnvelopeOnlyDecays) {
  const std::vector<float> x = Noise(64, 6);
  std::vector<float> e(64, 3.0f), gain(64, 9.0f);
  float g = 1.0f, envelope = 0.5f;
  float expectedEnvelope = envelope;
  for (int i = 0; i < 64; ++i) expectedEnvelope = expectedEnvelope * 0.75f;
  AdaptBandGain(x.data(), gain.data(), 0, e.data(), g, envelope, 0.01f, 0.75f, 64);
  for (float value : gain) EXPECT_EQ(Bits(value), Bits(0.0f));
  EXPECT_EQ(Bits(envelope), Bits(expectedEnvelope));
}

TEST(AdaptBandGainTest, NegativeBandSignalLeavesEnvelopeDecaying) {
  std::vector<float> x(8, -0.5f), e(8, 0.0f), gain(8);
  float g = 1.0f, envelope = 1.0f;
  AdaptBandGain(x.data(), gain.data(), 5, e.data(), g, envelope, 0.0f, 0.5f, 8);
  EXPECT_EQ(envelope, 1.0f / 256.0f);
}

// Only a product above the envelope refreshes it; an equal one releases.
TEST(AdaptBandGainTest, ProductEqualToEnvelopeReleases) {
  const float x[1] = {1.0f}, e[1] = {1.5f};
  float gain[1];
  float g = 1.0f, envelope = 1.5f;  // step 0 keeps d = 1, so G * x = 1.5
  AdaptBandGain(x, gain, 1, e, g, envelope, 0.0f, 0.5f, 1);
  EXPECT_EQ(gain[0], 1.5f);
  EXPECT_EQ(envelope, 0.75f);
}

TEST(AdaptBandGainTest, EmptyCountChangesNothing) {
  const float x[1] = {1.0f}, e[1] = {1.0f};
  float gain[1] = {7.0f};
  float g = 1.5f, envelope = 0.25f;
  AdaptBandGain(x, gain, 3, e, g, envelope, 0.1f, 0.5f, 0);
  EXPECT_EQ(gain[0], 7.0f);
  EXPECT_EQ(g, 1.5f);
  EXPECT_EQ(envelope, 0.25f);
}

}  // namespace
}  // namespace zvk
