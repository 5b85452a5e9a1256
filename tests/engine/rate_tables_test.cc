// The stored tables against the values they were written from, bit for
// bit: the filter-bank rows of 48000, 44100 and 8000 Hz, the per-rate
// constants and their rules, the analysis high-pass and reference low-pass,
// and the reuse of one digital band at rates an octave or two apart.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "engine/tables/rate_tables.h"

namespace zvk {
namespace {

std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

const RateTables& TablesOf(int rate) {
  for (const RateTables* tables : kAllRateTables)
    if (tables->rate == rate) return *tables;
  ADD_FAILURE() << "no tables for " << rate << " Hz";
  return *kAllRateTables[0];
}

// The five coefficients of one section entry of a band.
const float* SectionOf(const RateTables& tables, int band, int section) {
  return BandTableOf(tables, band) + kBandTableHeaderFloats + kSectionEntryFloats * section + 1;
}

struct WrittenRow {
  int rate;
  int band;
  int section;  // 1 or 2
  float coefficients[5];
};

// b0, c1, b1, c2, b2 of every section as the bank was written down.
constexpr WrittenRow kWrittenRows[] = {
    {48000, 0, 1, {0.035169516f, 1.9857982f, -0.070044205f, -0.9862497f, 0.035169516f}},
    {48000, 0, 2, {1.0f, 1.9957582f, -1.9999977f, -0.99580014f, 1.0f}},
    {48000, 1, 1, {-0.033227045f, 1.9828172f, 0.06590702f, -0.9850198f, -0.033227045f}},
    {48000, 1, 2, {1.0f, 1.9898778f, -1.9998863f, -0.9907204f, 1.0f}},
    {48000, 2, 1, {0.033160746f, 1.9615344f, -0.06415998f, -0.97027487f, 0.033160746f}},
    {48000, 2, 2, {1.0f, 1.978168f, -1.9995455f, -0.9815218f, 1.0f}},
    {48000, 3, 1, {-0.03367656f, 1.9071422f, 0.05891912f, -0.9415176f, -0.03367656f}},
    {48000, 3, 2, {1.0f, 1.9500654f, -1.9981856f, -0.9633456f, 1.0f}},
    {48000, 4, 1, {0.03709041f, 1.7546264f, -0.042102147f, -0.887095f, 0.03709041f}},
    {48000, 4, 2, {1.0f, 1.8757577f, -1.9928062f, -0.9277278f, 1.0f}},
    {48000, 5, 1, {-0.051938172f, 1.3061374f, -0.011883732f, -0.79161423f, -0.051938172f}},
    {48000, 5, 2, {1.0f, 1.6608021f, -1.9722326f, -0.85832655f, 1.0f}},
    {48000, 6, 1, {0.54465425f, 0.71699536f, -1.0662125f, -0.36910042f, 0.54465425f}},
    {44100, 0, 1, {0.035158582f, 1.9849269f, -0.06998363f, -0.98544395f, 0.035158582f}},
    {44100, 0, 2, {1.0f, 1.9954245f, -1.9999973f, -0.9954743f, 1.0f}},
    {44100, 1, 1, {-0.03321216f, 1.9810985f, 0.06577691f, -0.98370624f, -0.03321216f}},
    {44100, 1, 2, {1.0f, 1.988906f, -1.9998653f, -0.9899037f, 1.0f}},
    {44100, 2, 1, {0.03317201f, 1.9573522f, -0.06378889f, -0.9676919f, 0.03317201f}},
    {44100, 2, 2, {1.0f, 1.9759331f, -1.9994615f, -0.97990286f, 1.0f}},
    {44100, 3, 1, {-0.033854164f, 1.8959382f, 0.057760686f, -0.93653584f, -0.033854164f}},
    {44100, 3, 2, {1.0f, 1.9444549f, -1.9978517f, -0.9601588f, 1.0f}},
    {44100, 4, 1, {0.03799827f, 1.7220863f, -0.038333632f, -0.87791675f, 0.03799827f}},
    {44100, 4, 2, {1.0f, 1.8601954f, -1.9914961f, -0.9215111f, 1.0f}},
    {44100, 5, 1, {-0.055500504f, 1.2113372f, -0.023634085f, -0.77668834f, -0.055500504f}},
    {44100, 5, 2, {1.0f, 1.6145208f, -1.9673946f, -0.84616584f, 1.0f}},
    {44100, 6, 1, {0.5109261f, 0.6042584f, -0.9955064f, -0.34812492f, 0.5109261f}},
    {8000, 0, 1, {0.035971057f, 1.9046874f, -0.061794493f, -0.92038155f, 0.035971057f}},
    {8000, 0, 2, {1.0f, 1.9735581f, -1.9999182f, -0.97505087f, 1.0f}},
    {8000, 1, 1, {-0.035005845f, 1.8378183f, 0.051505126f, -0.91377705f, -0.035005845f}},
    {8000, 1, 2, {1.0f, 1.9158645f, -1.9959326f, -0.94542795f, 1.0f}},
    {8000, 2, 1, {0.043310013f, 1.5511589f, -0.018043695f, -0.83704615f, 0.043310013f}},
    {8000, 2, 2, {1.0f, 1.7786943f, -1.9840515f, -0.89282286f, 1.0f}},
    {8000, 3, 1, {-0.075081736f, 0.7303353f, -0.08440826f, -0.7154492f, -0.075081736f}},
    {8000, 3, 2, {1.0f, 1.3717145f, -1.9412066f, -0.7893646f, 1.0f}},
    {8000, 4, 1, {0.13768867f, 0.29086277f, -0.24667011f, -0.61597174f, 0.13768867f}},
    {8000, 4, 2, {1.0f, -0.8642487f, 1.9028006f, -0.65812826f, 1.0f}},
    {8000, 5, 1, {-0.11949371f, -1.095078f, 0.14814779f, -0.46974435f, -0.11949371f}},
};

TEST(RateTables, WrittenBankRowsAreStoredBitForBit) {
  for (const WrittenRow& row : kWrittenRows) {
    const RateTables& tables = TablesOf(row.rate);
    ASSERT_LT(row.section - 1, BandSectionCount(tables, row.band));
    const float* stored = SectionOf(tables, row.band, row.section - 1);
    for (int c = 0; c < 5; ++c)
      EXPECT_EQ(Bits(stored[c]), Bits(row.coefficients[c]))
          << row.rate << " Hz band " << row.band << " section " << row.section << " value " << c;
  }
}

TEST(RateTables, EveryWrittenRateHasExactlyTheWrittenSections) {
  for (int rate : {8000, 44100, 48000}) {
    const RateTables& tables = TablesOf(rate);
    int sections = 0;
    for (int band = 0; band < 7; ++band) sections += BandSectionCount(tables, band);
    int rows = 0;
    for (const WrittenRow& row : kWrittenRows) rows += row.rate == rate;
    EXPECT_EQ(sections, rows) << rate << " Hz";
  }
}

// Per-rate constants as written, and the rules they follow. The rules are
// evaluated in double and rounded once.
struct WrittenConstants {
  int rate;
  int band5Sections;
  int band6Sections;
  float sumEnvRelease;
  float bandEnvRelease;
  float gainAdaptStep;
  float slow[2];
  float fast[2];
  int lagCount;
};

constexpr WrittenConstants kWrittenConstants[] = {
    {8000, 1, 0, 0.99875f, 0.9975f, 0.004f,
      {7.8533645e-05f, 0.99984294f}, {0.00080438575f, 0.9983912f}, 14},
    {11025, 1, 0, 0.999093f, 0.99818593f, 0.0029024943f,
      {5.6987094e-05f, 0.99988604f}, {0.00058381003f, 0.9988324f}, 14},
    {16000, 2, 1, 0.999375f, 0.99875f, 0.002f,
      {3.9268365e-05f, 0.99992144f}, {0.00040235464f, 0.9991953f}, 13},
    {22050, 2, 1, 0.99954647f, 0.999093f, 0.0014512471f,
      {2.849436e-05f, 0.999943f}, {0.00029199023f, 0.999416f}, 12},
    {24000, 2, 1, 0.9995833f, 0.99916667f, 0.0013333333f,
      {2.6179254e-05f, 0.99994767f}, {0.0002682724f, 0.99946344f}, 12},
    {32000, 2, 1, 0.9996875f, 0.999375f, 0.001f,
      {1.9634568e-05f, 0.9999607f}, {0.00020121779f, 0.99959755f}, 11},
    {44100, 2, 1, 0.99977326f, 0.99954647f, 0.00072562357f,
      {1.4247383e-05f, 0.9999715f}, {0.00014601643f, 0.999708f}, 9},
    {48000, 2, 1, 0.9997917f, 0.9995833f, 0.00066666666f,
      {1.3089798e-05f, 0.99997383f}, {0.0001341542f, 0.9997317f}, 8},
};

void ExpectOnePolePair(const float* pair, double fc, double fs, const char* name) {
  const double k = std::tan(std::numbers::pi * fc / fs);
  const double a = k / (1.0 + k), b = (1.0 - k) / (1.0 + k);
  EXPECT_EQ(Bits(pair[0]), Bits(static_cast<float>(a))) << name << " a at " << fs;
  EXPECT_EQ(Bits(pair[1]), Bits(static_cast<float>(b))) << name << " b at " << fs;
}

TEST(RateTables, PerRateConstantsAreTheWrittenValuesAndFollowTheirRules) {
  ASSERT_EQ(std::size(kWrittenConstants), std::size(kAllRateTables));
  for (std::size_t i = 0; i < std::size(kWrittenConstants); ++i) {
    const WrittenConstants& w = kWrittenConstants[i];
    const RateTables& t = *kAllRateTables[i];
    ASSERT_EQ(t.rate, w.rate);
    EXPECT_EQ(t.band5Sections, w.band5Sections) << w.rate;
    EXPECT_EQ(t.band6Sections, w.band6Sections) << w.rate;
    EXPECT_EQ(t.lagCount, w.lagCount) << w.rate;
    EXPECT_EQ(Bits(t.sumEnvRelease), Bits(w.sumEnvRelease)) << w.rate;
    EXPECT_EQ(Bits(t.bandEnvRelease), Bits(w.bandEnvRelease)) << w.rate;
    EXPECT_EQ(Bits(t.gainAdaptStep), Bits(w.gainAdaptStep)) << w.rate;
    for (int c = 0; c < 2; ++c) {
      EXPECT_EQ(Bits(t.slowPole[c]), Bits(w.slow[c])) << w.rate;
      EXPECT_EQ(Bits(t.fastPole[c]), Bits(w.fast[c])) << w.rate;
    }

    const double fs = w.rate;
    EXPECT_EQ(Bits(t.sumEnvRelease), Bits(static_cast<float>(1.0 - 10.0 / fs))) << w.rate;
    EXPECT_EQ(Bits(t.bandEnvRelease), Bits(static_cast<float>(1.0 - 20.0 / fs))) << w.rate;
    EXPECT_EQ(Bits(t.gainAdaptStep), Bits(static_cast<float>(32.0 / fs))) << w.rate;
    ExpectOnePolePair(t.slowPole, 0.2, fs, "slow");
    ExpectOnePolePair(t.fastPole, 2.05, fs, "fast");
  }
}

// Fourth-order Butterworth high-pass at 500 Hz and second-order Butterworth
// low-pass at 250 Hz, bilinear with pre-warping, in double.
struct AnalysisSets {
  double high[10];
  double low[5];
};

AnalysisSets ComputeAnalysisSets(double fs) {
  AnalysisSets sets{};
  double k = std::tan(std::numbers::pi * 500.0 / fs);
  const double q[2] = {1.0 / (2.0 * std::cos(3.0 * std::numbers::pi / 8.0)),
                       1.0 / (2.0 * std::cos(std::numbers::pi / 8.0))};
  double norm[2];
  for (int s = 0; s < 2; ++s) {
    norm[s] = 1.0 / (1.0 + k / q[s] + k * k);
    sets.high[5 * s + 1] = 2.0 * (1.0 - k * k) * norm[s];
    sets.high[5 * s + 3] = -(1.0 - k / q[s] + k * k) * norm[s];
  }
  const double g = norm[0] * norm[1];
  sets.high[0] = 1.0;
  sets.high[2] = -2.0;
  sets.high[4] = 1.0;
  sets.high[5] = g;
  sets.high[7] = -2.0 * g;
  sets.high[9] = g;

  k = std::tan(std::numbers::pi * 250.0 / fs);
  const double n = 1.0 / (1.0 + k * std::numbers::sqrt2 + k * k);
  sets.low[0] = k * k * n;
  sets.low[1] = 2.0 * (1.0 - k * k) * n;
  sets.low[2] = 2.0 * k * k * n;
  sets.low[3] = -(1.0 - k * std::numbers::sqrt2 + k * k) * n;
  sets.low[4] = k * k * n;
  return sets;
}

TEST(RateTables, AnalysisFiltersAreTheFormulasRoundedOnce) {
  for (const RateTables* t : kAllRateTables) {
    if (t->rate == 48000) continue;  // stored as written, below
    const AnalysisSets sets = ComputeAnalysisSets(t->rate);
    for (int c = 0; c < 10; ++c)
      EXPECT_EQ(Bits(t->analysisFilter[c]), Bits(static_cast<float>(sets.high[c])))
          << t->rate << " Hz high-pass value " << c;
    for (int c = 0; c < 5; ++c)
      EXPECT_EQ(Bits(t->referenceFilter[c]), Bits(static_cast<float>(sets.low[c])))
          << t->rate << " Hz low-pass value " << c;
  }
}

TEST(RateTables, AnalysisFiltersAt48000AreTheWrittenValues) {
  const float high[10] = {1.0f,       1.9469873f, -1.9999999f, -0.9511649f,  1.0f,
                          0.9180235f, 1.8819988f, -1.8360472f, -0.88603693f, 0.9180236f};
  const float low[5] = {0.0002616527f, 1.953728f, 0.0005233054f, -0.95477456f, 0.0002616527f};
  const RateTables& t = TablesOf(48000);
  for (int c = 0; c < 10; ++c) EXPECT_EQ(Bits(t.analysisFilter[c]), Bits(high[c])) << c;
  for (int c = 0; c < 5; ++c) EXPECT_EQ(Bits(t.referenceFilter[c]), Bits(low[c])) << c;

  // The formulas give the same feedback, g and low-pass; three numerator
  // values of the written high-pass sit one unit in the last place away.
  const AnalysisSets sets = ComputeAnalysisSets(48000.0);
  int offByOne = 0;
  for (int c = 0; c < 10; ++c) {
    const auto stored = static_cast<std::int64_t>(Bits(high[c]));
    const auto formula = static_cast<std::int64_t>(Bits(static_cast<float>(sets.high[c])));
    const bool feedback = c == 1 || c == 3 || c == 6 || c == 8;
    if (feedback) {
      EXPECT_EQ(stored, formula) << c;
    }
    EXPECT_LE(std::abs(stored - formula), 1) << c;
    offByOne += stored != formula;
  }
  EXPECT_EQ(offByOne, 3);
  EXPECT_TRUE(Bits(high[5]) == Bits(static_cast<float>(sets.high[5])) ||
              Bits(high[9]) == Bits(static_cast<float>(sets.high[9])));
  for (int c = 0; c < 5; ++c)
    EXPECT_EQ(Bits(low[c]), Bits(static_cast<float>(sets.low[c]))) << c;
}

// Band k at rate R serves as band k+1 at 2R with section 1's numerator
// negated, and as band k+2 at 4R unchanged. Band 0, the single-section top
// band and band 4 at 8000 Hz (bent by the nearby Nyquist frequency) are
// individual to their rate.
bool IsSharedBand(const RateTables& t, int band) {
  return band >= 1 && band <= 5 && BandSectionCount(t, band) == 2 &&
         !(t.rate == 8000 && band == 4);
}

int ExpectSameBand(const RateTables& low, int lowBand, const RateTables& high, int highBand,
                   bool negated) {
  for (int section = 0; section < 2; ++section) {
    const float* a = SectionOf(low, lowBand, section);
    const float* b = SectionOf(high, highBand, section);
    for (int c = 0; c < 5; ++c) {
      const bool numerator = c == 0 || c == 2 || c == 4;
      const float expected = (negated && section == 0 && numerator) ? -a[c] : a[c];
      EXPECT_EQ(Bits(b[c]), Bits(expected))
          << "band " << lowBand << " at " << low.rate << " Hz vs band " << highBand << " at "
          << high.rate << " Hz, section " << section + 1 << " value " << c;
    }
  }
  return 1;
}

TEST(RateTables, OneDigitalBandServesEveryLinkedRate) {
  int pairs = 0;
  for (const RateTables* low : kAllRateTables) {
    for (const RateTables* high : kAllRateTables) {
      const int octaves = high->rate == 2 * low->rate ? 1 : high->rate == 4 * low->rate ? 2 : 0;
      if (octaves == 0) continue;
      for (int band = 1; band + octaves <= 5; ++band) {
        if (!IsSharedBand(*low, band)) continue;
        ASSERT_TRUE(IsSharedBand(*high, band + octaves));
        pairs += ExpectSameBand(*low, band, *high, band + octaves, octaves == 1);
      }
    }
  }
  // 8000-16000: 3, 16000-32000: 4, 8000-32000: 3, 11025-22050: 4,
  // 22050-44100: 4, 11025-44100: 3, 24000-48000: 4.
  EXPECT_EQ(pairs, 25);
}

}  // namespace
}  // namespace zvk
