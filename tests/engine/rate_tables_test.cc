// Properties of the stored tables, computed here independently of
// tools/design/design_bank.py: the per-rate constants and the analysis
// filters against their formulas, and the reuse of one digital band at
// rates an octave or two apart. That the headers are exactly what the
// design script writes (its anchor rows included) is the ctest
// design_bank_check.
#include "engine/tables/rate_tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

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
  return BandSectionsOf(tables, band) + kSectionFloats * section;
}

void ExpectOnePolePair(const float* pair, double fc, double fs, const char* name) {
  const double k = std::tan(std::numbers::pi * fc / fs);
  const double a = k / (1.0 + k), b = (1.0 - k) / (1.0 + k);
  EXPECT_EQ(Bits(pair[0]), Bits(static_cast<float>(a))) << name << " a at " << fs;
  EXPECT_EQ(Bits(pair[1]), Bits(static_cast<float>(b))) << name << " b at " << fs;
}

TEST(RateTables, PerRateConstantsFollowTheirRules) {
  for (const RateTables* t : kAllRateTables) {
    const double fs = t->rate;
    EXPECT_EQ(Bits(t->sumEnvRelease), Bits(static_cast<float>(1.0 - 10.0 / fs))) << t->rate;
    EXPECT_EQ(Bits(t->bandEnvRelease), Bits(static_cast<float>(1.0 - 20.0 / fs))) << t->rate;
    EXPECT_EQ(Bits(t->gainAdaptStep), Bits(static_cast<float>(32.0 / fs))) << t->rate;
    ExpectOnePolePair(t->slowPole, 0.2, fs, "slow");
    ExpectOnePolePair(t->fastPole, 2.05, fs, "fast");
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

// The 48000 Hz sets are anchors kept as the engine was first built: the
// formulas give the same feedback, g and low-pass, and three numerator
// values of the high-pass sit one unit in the last place away.
TEST(RateTables, AnalysisFiltersAt48000AreTheFormulasButThreeNumeratorUnits) {
  const RateTables& t = TablesOf(48000);
  const AnalysisSets sets = ComputeAnalysisSets(48000.0);
  int offByOne = 0;
  for (int c = 0; c < 10; ++c) {
    const auto stored = static_cast<std::int64_t>(Bits(t.analysisFilter[c]));
    const auto formula = static_cast<std::int64_t>(Bits(static_cast<float>(sets.high[c])));
    const bool feedback = c == 1 || c == 3 || c == 6 || c == 8;
    if (feedback) {
      EXPECT_EQ(stored, formula) << c;
    }
    EXPECT_LE(std::abs(stored - formula), 1) << c;
    offByOne += stored != formula;
  }
  EXPECT_EQ(offByOne, 3);
  EXPECT_TRUE(Bits(t.analysisFilter[5]) == Bits(static_cast<float>(sets.high[5])) ||
              Bits(t.analysisFilter[9]) == Bits(static_cast<float>(sets.high[9])));
  for (int c = 0; c < 5; ++c)
    EXPECT_EQ(Bits(t.referenceFilter[c]), Bits(static_cast<float>(sets.low[c]))) << c;
}

// Band k at rate R serves as band k+1 at 2R with section 1's numerator
// negated, and as band k+2 at 4R unchanged. Band 0, the single-section top
// band and band 4 at 8000 Hz (bent by the nearby Nyquist frequency) are
// individual to their rate.
bool IsSharedBand(const RateTables& t, int band) {
  return band >= 1 && band <= 5 && BandSectionCount(t, band) == 2 && !(t.rate == 8000 && band == 4);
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
