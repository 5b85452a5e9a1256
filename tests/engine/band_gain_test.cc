#include "engine/band_gain.h"

#include <gtest/gtest.h>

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
  std::vector<float> x(64);
  for (int i = 0; i < 64; ++i) x[i] = std::sin(0.7f * static_cast<float>(i)) * 0.9f;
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
