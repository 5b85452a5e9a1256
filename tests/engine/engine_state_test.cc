/*
 * Checks which parts of the engine state the two resets overwrite and which they leave alone.
 * ResetEngine restores defaults, clears the analysis state and detaches the detector block, but
 * keeps the lag count, lag weights and filter pointers. ResetControls restores just the user
 * controls and, when a block is attached, derives its thresholds again. Each test starts from
 * memory filled with a byte pattern, so a field that a reset misses keeps a conspicuous value.
 */
#include "engine/engine_state.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/level_detector.h"
#include "engine/rate_record.h"

namespace zvk {
namespace {

std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// Only the addresses of these two arrays are compared, so their contents play no part in the
// results.
constexpr float kAnalysisSet[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
constexpr float kReferenceSet[5] = {1, 2, 3, 4, 5};

// A core full of leftovers: every byte set, then the fields the reset must
// keep given recognisable values.
struct ResetFixture : ::testing::Test {
  EngineCore core;
  DetectorBlock block;

  void SetUp() override {
    // The pattern also fills detector.block with a meaningless address. A reset that derived
    // thresholds before clearing that pointer would write through it.
    std::memset(&core, 0x5A, sizeof core);
    std::memset(&block, 0x3C, sizeof block);
    core.lagCount = 11;
    core.analysisFilter = kAnalysisSet;
    core.referenceFilter = kReferenceSet;
    // Each weight differs from its neighbours (0.5, 1.5, 2.5 and so on), so a shifted or partly
    // cleared array is noticed.
    for (int k = 0; k < kLagWeightCount; ++k) core.lagWeight[k] = 0.5f + static_cast<float>(k);
  }
};

TEST_F(ResetFixture, ResetEngineLeavesTheDefaults) {
  ResetEngine(core);
  EXPECT_EQ(core.enabled, 1);
  EXPECT_EQ(core.extraBandEnabled, 0);
  EXPECT_EQ(core.limiterEnabled, 1);
  EXPECT_EQ(core.inputGain, 1.0f);
  EXPECT_EQ(core.postGain, 1.0f);
  EXPECT_EQ(core.bypassGain, 1.0f);
  EXPECT_EQ(core.rateRecord, nullptr);

  EXPECT_EQ(core.detector.enabled, 1);
  EXPECT_EQ(Bits(core.detector.sensitivity), Bits(0.78f));
  EXPECT_EQ(core.detector.level, 1.0f);
  EXPECT_EQ(Bits(core.detector.ceiling), Bits(0.88f));
  EXPECT_EQ(core.detector.fixedMix, 1.0f);
  EXPECT_EQ(Bits(core.detector.mixOffset), Bits(0.0f));
  EXPECT_EQ(core.detector.referenceScale, 1.0f);
  EXPECT_EQ(core.detector.block, nullptr);

  EXPECT_EQ(core.referenceAnalysisEnabled, 1);
  EXPECT_EQ(core.primaryAnalysisEnabled, 1);
  EXPECT_EQ(core.referenceFilterEnabled, 1);
  EXPECT_EQ(core.analysisCounter, 1);
  EXPECT_EQ(core.analysisPeriod, 1);
  EXPECT_EQ(core.referenceDivisor, 1.0f);
  // The inverse of 1 is held just below 1, as SetReferenceDivisor also leaves it.
  EXPECT_EQ(Bits(core.referenceDivisorInverse), Bits(1.0f - 0x1p-23f));
  EXPECT_EQ(Bits(core.referenceThreshold), Bits(0.55f));
  EXPECT_EQ(Bits(core.primaryThreshold), Bits(0.45f));

  // Compared by bits further down, so each of these must be positive zero.
  const float zeros[] = {core.analysisFilterState[0].s1,
                         core.analysisFilterState[0].s2,
                         core.analysisFilterState[1].s1,
                         core.analysisFilterState[1].s2,
                         core.referenceFilterState.s1,
                         core.referenceFilterState.s2,
                         core.referenceAnalysis.ratio,
                         core.referenceAnalysis.rms,
                         core.primaryAnalysis.ratio,
                         core.primaryAnalysis.rms,
                         core.referenceAnalysis.deviation,
                         core.primaryAnalysis.deviation,
                         core.referenceAnalysis.fluctuation,
                         core.primaryAnalysis.fluctuation,
                         core.primaryLevel};
  for (float value : zeros) EXPECT_EQ(Bits(value), Bits(0.0f));
  for (int i = 0; i < kHistoryLength; ++i) {
    EXPECT_EQ(Bits(core.referenceAnalysis.history[i]), Bits(0.0f));
    EXPECT_EQ(Bits(core.primaryAnalysis.history[i]), Bits(0.0f));
  }
  EXPECT_EQ(core.referenceAnalysis.historyCount, 0);
  EXPECT_EQ(core.primaryAnalysis.historyCount, 0);
}

TEST_F(ResetFixture, ResetEngineKeepsRateDependentFields) {
  ResetEngine(core);
  EXPECT_EQ(core.lagCount, 11);
  EXPECT_EQ(core.analysisFilter, kAnalysisSet);
  EXPECT_EQ(core.referenceFilter, kReferenceSet);
  for (int k = 0; k < kLagWeightCount; ++k) {
    EXPECT_EQ(Bits(core.lagWeight[k]), Bits(0.5f + static_cast<float>(k))) << k;
  }
}

// The reset detaches the block before it stores the level, so the block of
// the previous setup keeps every value.
TEST_F(ResetFixture, ResetEngineDetachesWithoutTouchingTheBlock) {
  core.detector.block = &block;
  DetectorBlock before;
  // Copying raw bytes keeps padding identical, so memcmp can stand for "no byte of the block was
  // written".
  std::memcpy(&before, &block, sizeof block);
  ResetEngine(core);
  EXPECT_EQ(core.detector.block, nullptr);
  EXPECT_EQ(std::memcmp(&before, &block, sizeof block), 0);
}

// Both resets must agree on every default they share. A default changed in only one of them shows
// up here as a byte difference.
TEST_F(ResetFixture, ResetControlsRightAfterResetEngineChangesNothing) {
  ResetEngine(core);
  EngineCore before;
  std::memcpy(&before, &core, sizeof core);
  ResetControls(core);
  EXPECT_EQ(std::memcmp(&before, &core, sizeof core), 0);
}

TEST_F(ResetFixture, ResetControlsRestoresUserControlsAndRederivesTheBlock) {
  ResetEngine(core);
  // Attached after ResetEngine, which would have cleared the pointer.
  core.detector.block = &block;
  core.enabled = 0;
  core.extraBandEnabled = 1;
  core.limiterEnabled = 0;
  core.inputGain = 0.5f;
  core.postGain = 0.25f;
  core.bypassGain = 0.125f;
  core.detector.enabled = 0;
  core.detector.sensitivity = 0.1f;
  core.detector.ceiling = 0.2f;
  core.detector.fixedMix = 0.3f;
  core.detector.mixOffset = 0.4f;
  core.detector.referenceScale = 2.5f;
  // Level 4 moves the detector away from its default of 1, so the expected thresholds at the end
  // can't be met without a new derivation.
  SetDetectorLevel(core.detector, 4.0f);
  // State that only the analysis and the parameter map own.
  core.referenceAnalysisEnabled = 0;
  core.primaryAnalysisEnabled = 0;
  core.referenceFilterEnabled = 0;
  // The divisor and its inverse deliberately don't match: 1/7 is about 0.143, not 0.125. If
  // ResetControls recomputed the inverse, the check below would fail.
  core.referenceDivisor = 7.0f;
  core.referenceDivisorInverse = 0.125f;
  core.referenceAnalysis.history[3] = 0.75f;
  core.primaryAnalysis.historyCount = 4;
  core.analysisCounter = 9;
  RateRecord config{};
  core.rateRecord = &config;

  ResetControls(core);

  EXPECT_EQ(core.enabled, 1);
  EXPECT_EQ(core.extraBandEnabled, 0);
  EXPECT_EQ(core.limiterEnabled, 1);
  EXPECT_EQ(core.inputGain, 1.0f);
  EXPECT_EQ(core.postGain, 1.0f);
  EXPECT_EQ(core.bypassGain, 1.0f);
  EXPECT_EQ(core.detector.enabled, 1);
  EXPECT_EQ(Bits(core.detector.sensitivity), Bits(0.78f));
  EXPECT_EQ(Bits(core.detector.ceiling), Bits(0.88f));
  EXPECT_EQ(core.detector.fixedMix, 1.0f);
  EXPECT_EQ(core.detector.mixOffset, 0.0f);
  EXPECT_EQ(core.detector.level, 1.0f);
  EXPECT_EQ(core.detector.referenceScale, 1.0f);

  // At level 1 the scale is 1 / (4 * 1) = 0.25, and the ceiling of 0.88 gives the primary ceiling.
  EXPECT_EQ(Bits(block.thresholdScale), Bits(0.25f));
  EXPECT_EQ(Bits(block.primaryCeiling), Bits(0.36153847f));
  // With sensitivity 0.78 the mix threshold is (1 - 0.78 * 0.77) * 0.25, about 0.09985. Its
  // inverse is cut down to a multiple of 1/4096: 10.01502 becomes 41021 / 4096 = 10.014893, so a
  // plain float division would not match.
  EXPECT_EQ(Bits(block.mixThreshold), Bits(0.099850014f));
  EXPECT_EQ(Bits(block.mixThresholdInverse), Bits(10.014893f));
  // (1 - 0.78 * 0.96875) * 0.25 is about 0.0610938, and the inverse is cut down in the same way,
  // to 67044 / 4096.
  EXPECT_EQ(Bits(block.gainThreshold), Bits(0.061093763f));
  EXPECT_EQ(Bits(block.gainThresholdInverse), Bits(16.368164f));

  // From here on, everything must still hold what was set before the call, including the attached
  // block and the rate record, so restoring the controls needs no new rate setup.
  EXPECT_EQ(core.referenceAnalysisEnabled, 0);
  EXPECT_EQ(core.primaryAnalysisEnabled, 0);
  EXPECT_EQ(core.referenceFilterEnabled, 0);
  EXPECT_EQ(core.referenceDivisor, 7.0f);
  EXPECT_EQ(core.referenceDivisorInverse, 0.125f);
  EXPECT_EQ(core.referenceAnalysis.history[3], 0.75f);
  EXPECT_EQ(core.primaryAnalysis.historyCount, 4);
  EXPECT_EQ(core.analysisCounter, 9);
  EXPECT_EQ(core.rateRecord, &config);
  EXPECT_EQ(core.detector.block, &block);
  EXPECT_EQ(core.lagCount, 11);
  EXPECT_EQ(core.analysisFilter, kAnalysisSet);
}

}  // namespace
}  // namespace zvk
