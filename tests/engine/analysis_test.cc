#include "engine/analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/engine_setup.h"
#include "engine/engine_state.h"
#include "engine/history_deviation.h"

namespace zvk {
namespace {

// The analysis high-pass of 48000 Hz: fourth-order Butterworth at 500 Hz.
constexpr float kHighPass48000[10] = {1.0f,         1.9469873f, -1.9999999f, -0.9511649f,
                                      1.0f,         0.9180235f, 1.8819988f,  -1.8360472f,
                                      -0.88603693f, 0.9180236f};

// Deviation of one fixed-point step S: S * 128 / (2^31 - 1) * sqrt(2) * 65536.
constexpr float kStep1 = 0.00552427163f;
constexpr float kStep2 = 0.0110485433f;
constexpr float kStep3 = 0.0165728144f;
constexpr float kSaturated = 256.000275f;

class AnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngine(core);
    SetLagCount(8);
    core.analysisFilter = kHighPass48000;
  }

  void SetLagCount(std::int32_t lags) {
    core.lagCount = lags;
    FillLagWeights(core);
  }

  // Analyses one block; returns the level, keeps the kind's deviation, the
  // fluctuation the gain-state machines read.
  float Analyze(const std::vector<float>& block, AnalysisKind kind) {
    scratch.assign(block.size(), 0.0f);
    const float level = AnalyzeBlock(core, block.data(), scratch.data(),
                                     static_cast<std::int32_t>(block.size()), kind);
    fluctuation =
        (kind == AnalysisKind::Reference ? core.referenceAnalysis : core.primaryAnalysis).deviation;
    return level;
  }

  EngineCore core{};
  std::vector<float> scratch;
  float fluctuation = -1.0f;
};

std::vector<float> Sine(int n, float amplitude, float cyclesPerSample, int offset) {
  std::vector<float> out(n);
  for (int i = 0; i < n; ++i) {
    out[i] = amplitude * static_cast<float>(std::sin(6.283185307179586 * cyclesPerSample *
                                                     static_cast<double>(i + offset)));
  }
  return out;
}

// Ten values whose population variance is v: five at +sqrt(v), five at
// -sqrt(v), so the mean is exactly 0.
std::vector<float> SpreadHistory(double variance) {
  const float a = static_cast<float>(std::sqrt(variance));
  std::vector<float> h;
  for (int i = 0; i < 5; ++i) {
    h.push_back(a);
    h.push_back(-a);
  }
  return h;
}

TEST(HistoryDeviationTest, FixedPointStepsAndRounding) {
  // The fixed-point value M is the variance times 2^15; S is its rounded
  // integer square root (M - r^2 >= r rounds up).
  struct Case {
    const char* name;
    std::vector<float> history;
    float deviation;
  };
  const std::vector<Case> cases = {
      {"constant", std::vector<float>(10, 3.0f), 0.0f},
      {"M=1", SpreadHistory(1.0 / 32768), kStep1},
      {"M=2 rounds up to S=2", SpreadHistory(2.0 / 32768), kStep2},
      {"M=3 rounds up to S=2", SpreadHistory(3.0 / 32768), kStep2},
      {"M=5 stays at S=2", SpreadHistory(5.0 / 32768), kStep2},
      {"M=6 rounds up to S=3", SpreadHistory(6.0 / 32768), kStep3},
      {"nine zeros and 1000 saturate", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1000.0f}, kSaturated},
      {"huge spread saturates", SpreadHistory(1e12), kSaturated},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(c.deviation, HistoryDeviation(c.history.data())) << c.name;
  }
}

TEST(HistoryDeviationTest, NotANumberInTheWindowCountsAsNoFluctuation) {
  std::vector<float> h(10, -6.0f);
  h[4] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(0.0f, HistoryDeviation(h.data()));
}

TEST(HistoryDeviationTest, ShiftedWindowsGiveTheDeviationOfTheShiftedHistory) {
  // Each window loses its oldest value and takes an entering level; alone
  // and two side by side, the deviation is that of the history shifted.
  const std::vector<std::vector<float>> windows = {
      std::vector<float>(10, 3.0f),
      SpreadHistory(6.0 / 32768),
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 1000.0f},
      {-6.0f, -6.0f, -6.0f, -6.0f, std::numeric_limits<float>::quiet_NaN(), -6.0f, -6.0f, -6.0f,
       -6.0f, -6.0f},
      {1.5f, -2.25f, 0.125f, 7.0f, -0.0f, 3.5f, 2.0f, -1.0f, 4.75f, 0.5f},
  };
  const float entering[] = {3.0f, -6.0f, 1000.0f, 0.0078125f};
  auto shifted = [](const std::vector<float>& history, float level) {
    std::vector<float> out(history.begin() + 1, history.end());
    out.push_back(level);
    return out;
  };
  for (const std::vector<float>& first : windows) {
    for (const float level : entering) {
      const float alone = HistoryDeviation(shifted(first, level).data());
      EXPECT_EQ(alone, ShiftedHistoryDeviation(first.data(), level));
      for (const std::vector<float>& second : windows) {
        float a = -1.0f;
        float b = -1.0f;
        ShiftedHistoryDeviations(first.data(), level, second.data(), -level, a, b);
        EXPECT_EQ(alone, a);
        EXPECT_EQ(HistoryDeviation(shifted(second, -level).data()), b);
      }
    }
  }
}

// Both analysis channels, bit for bit.
void ExpectSameAnalysisState(const EngineCore& expected, const EngineCore& actual, int block) {
  EXPECT_EQ(0, std::memcmp(&expected.referenceAnalysis, &actual.referenceAnalysis,
                           sizeof(AnalysisChannel)))
      << "reference analysis after block " << block;
  EXPECT_EQ(
      0, std::memcmp(&expected.primaryAnalysis, &actual.primaryAnalysis, sizeof(AnalysisChannel)))
      << "primary analysis after block " << block;
}

// Both analyses side by side against one after the other, from empty
// histories (the reference's filling more slowly, as with an analysis
// period above 1) through full ones, on lag sums of every size, block
// lengths and lag counts.
TEST_F(AnalysisTest, BothAnalysesSideBySideMatchOneAfterTheOther) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> exponent(-30.0f, 12.0f);
  std::uniform_int_distribution<int> length(10, 64);
  for (std::int32_t lags : {8, 14}) {
    SetLagCount(lags);
    EngineCore together = core;
    EngineCore inTurn = core;
    for (int block = 0; block < 60; ++block) {
      float referenceSums[kMaxLagSums];
      float primarySums[kMaxLagSums];
      for (int k = 0; k < kMaxLagSums; ++k) {
        const float sign = (random() & 1) != 0 ? -1.0f : 1.0f;
        referenceSums[k] = sign * std::exp2(exponent(random));
        primarySums[k] = -sign * std::exp2(exponent(random));
      }
      referenceSums[0] = std::fabs(referenceSums[0]);
      primarySums[0] = std::fabs(primarySums[0]);
      const std::int32_t n = length(random);
      if (block % 3 == 0) {
        // Only the primary is analysed in this block.
        EXPECT_EQ(FinishAnalysis(inTurn, AnalysisKind::Primary, primarySums, n),
                  FinishAnalysis(together, AnalysisKind::Primary, primarySums, n));
      } else {
        FinishAnalysis(inTurn, AnalysisKind::Reference, referenceSums, n);
        const float level = FinishAnalysis(inTurn, AnalysisKind::Primary, primarySums, n);
        const float levelTogether = FinishBothAnalyses(together, referenceSums, primarySums, n);
        EXPECT_EQ(0, std::memcmp(&level, &levelTogether, sizeof level)) << block;
      }
      ExpectSameAnalysisState(inTurn, together, block);
    }
  }
}

TEST_F(AnalysisTest, SilenceGivesLevelMinusSixAndNoFluctuation) {
  const std::vector<float> silence(48, 0.0f);
  for (int block = 0; block < 25; ++block) {
    EXPECT_EQ(-6.0f, Analyze(silence, AnalysisKind::Reference));
    EXPECT_EQ(0.0f, fluctuation);
    EXPECT_EQ(-6.0f, Analyze(silence, AnalysisKind::Primary));
    EXPECT_EQ(0.0f, fluctuation);
  }
  EXPECT_EQ(10, core.referenceAnalysis.historyCount);
  EXPECT_EQ(10, core.primaryAnalysis.historyCount);
  for (int i = 0; i < kHistoryLength; ++i) {
    EXPECT_EQ(-6.0f, core.referenceAnalysis.history[i]);
    EXPECT_EQ(-6.0f, core.primaryAnalysis.history[i]);
  }
  EXPECT_EQ(0.0f, core.referenceAnalysis.deviation);
  EXPECT_EQ(0.0f, core.primaryAnalysis.deviation);
}

TEST_F(AnalysisTest, FirstTenAnalysesOnlyFillTheHistory) {
  // Loud and quiet blocks in turn: the levels differ widely, yet nothing is
  // reported until the window is full.
  for (int block = 0; block < 11; ++block) {
    const float amplitude = block % 2 == 0 ? 0.5f : 0.002f;
    const float level = Analyze(Sine(48, amplitude, 0.01f, 48 * block), AnalysisKind::Primary);
    if (block < 10) {
      EXPECT_EQ(0.0f, fluctuation) << "analysis " << block;
      EXPECT_EQ(level, core.primaryAnalysis.history[block]);
      EXPECT_EQ(block + 1, core.primaryAnalysis.historyCount);
    } else {
      EXPECT_GT(fluctuation, 0.1f);
      EXPECT_EQ(level, core.primaryAnalysis.history[9]);
    }
  }
  // The reference side was never touched.
  EXPECT_EQ(0, core.referenceAnalysis.historyCount);
  EXPECT_EQ(0.0f, core.referenceAnalysis.rms);
}

TEST_F(AnalysisTest, DeviationRisesAtOnceAndFallsSlowly) {
  const float full[kHistoryLength] = {7.0f, 0, 0, 0, 0, 0, 0, 0, 0, 1000.0f};
  for (int i = 0; i < kHistoryLength; ++i) core.primaryAnalysis.history[i] = full[i];
  core.primaryAnalysis.historyCount = 10;
  const std::vector<float> silence(48, 0.0f);

  EXPECT_EQ(-6.0f, Analyze(silence, AnalysisKind::Primary));
  EXPECT_FLOAT_EQ(kSaturated, fluctuation);
  EXPECT_EQ(1000.0f, core.primaryAnalysis.history[8]);
  EXPECT_EQ(-6.0f, core.primaryAnalysis.history[9]);

  // Above the new D: the state moves 1 % of the way.
  core.primaryAnalysis.deviation = 1000.0f;
  Analyze(silence, AnalysisKind::Primary);
  EXPECT_FLOAT_EQ(1000.0f * 0.99f + kSaturated * 0.01f, fluctuation);
}

TEST_F(AnalysisTest, LagSumsOfAShortBlockKeepTheSixtyFourFrameWeights) {
  // A constant block of 40 frames: E = 40 c^2, each lag sum (40 - k) c^2,
  // weighted by 1 / (64 - k).
  const double c = 0.5;
  const int n = 40;
  const double rms = std::sqrt(n * c * c / n) * 0.25;
  double sideLags = 0.0;
  for (int k = 1; k <= 8; ++k) sideLags += (n - k) * c * c / (64 - k);
  const double ratio = (2.0 * sideLags + n * c * c / 64) / (rms + 0.00001);
  const double expectedLevel = std::pow(ratio * 0.15 * 32768, 0.18) - 6.0;

  const float level = Analyze(std::vector<float>(n, static_cast<float>(c)), AnalysisKind::Primary);
  EXPECT_NEAR(expectedLevel, level, 1e-4);
  EXPECT_FLOAT_EQ(0.125f, core.primaryAnalysis.rms);
}

TEST_F(AnalysisTest, ReferenceIsMeasuredAboveFiveHundredHertzOnACopy) {
  // A constant reference carries nothing above 500 Hz: after the high-pass
  // has settled its level is that of near silence, while the same block
  // measured as the primary is loud.
  const std::vector<float> dc(48, 0.5f);
  float referenceLevel = 0.0f;
  float primaryLevel = 0.0f;
  for (int block = 0; block < 100; ++block) {
    referenceLevel = Analyze(dc, AnalysisKind::Reference);
    primaryLevel = Analyze(dc, AnalysisKind::Primary);
  }
  EXPECT_LT(referenceLevel, -5.0f);
  EXPECT_GT(primaryLevel, 2.5f);
  for (float v : dc) ASSERT_EQ(0.5f, v);
  EXPECT_NE(0.0f, core.analysisFilterState[0].s1);
  EXPECT_NE(0.0f, core.analysisFilterState[1].s1);
}

// No rate has more than 14 lags; more is a damaged record. A debug build
// stops on it, a release build caps it at the 16 lag sums there are.
TEST_F(AnalysisTest, LagCountBeyondTheLagSumsIsABug) {
  const std::vector<float> block = Sine(64, 0.5f, 0.01f, 0);
  SetLagCount(20);
#ifdef NDEBUG
  const float capped = Analyze(block, AnalysisKind::Primary);
  const float cappedRatio = core.primaryAnalysis.ratio;
  SetUp();
  SetLagCount(15);
  EXPECT_EQ(capped, Analyze(block, AnalysisKind::Primary));
  EXPECT_EQ(cappedRatio, core.primaryAnalysis.ratio);
#else
  EXPECT_DEATH(Analyze(block, AnalysisKind::Primary), "lagCount beyond");
#endif
}

}  // namespace
}  // namespace zvk
