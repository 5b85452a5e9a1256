/*
 * Runs whole blocks through ProcessBlock and checks which samples and which state each switch or
 * setting may touch. Apart from the tests without a rate, each test builds an engine for one
 * sample rate, sets fields on its core and feeds blocks through ProcessWhole. A block's output
 * replaces the primary in place, while results such as thresholds, levels and history counts are
 * read back from the core. State carries over from block to block, so the order of calls within a
 * test matters.
 */
#include "engine/pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/engine_state.h"
#include "engine/filters.h"
#include "engine/rate_record.h"
#include "engine/scratch_layout.h"
#include "tests/support/engine_fixture.h"

namespace zvk {
namespace {

using zvk_fixture::MakeEngine;

// One block through the engine, as long as the primary.
std::int32_t ProcessWhole(zvk_fixture::Engine& engine, std::vector<float>& primary,
                          std::vector<float>& reference) {
  // The reference must be at least as long as the primary, since only the primary's length is
  // passed on.
  return engine.Process(primary.data(), reference.data(),
                        static_cast<std::int32_t>(primary.size()));
}

// A deterministic test tone: two sines, the second one starting at offset.
std::vector<float> Tone(int n, float amplitude, int offset) {
  std::vector<float> out(n);
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(offset + i);
    // The weights 0.6 and 0.4 add up to 1, so no sample exceeds the amplitude. Passing 64 * i as
    // the offset makes successive 64-sample blocks join into one unbroken wave.
    out[i] = amplitude * static_cast<float>(0.6 * std::sin(0.031 * t) + 0.4 * std::sin(0.29 * t));
  }
  return out;
}

// The bytes of a record, to show that nothing in it changed.
template <typename Record>
std::vector<unsigned char> Bytes(const Record& record) {
  std::vector<unsigned char> bytes(sizeof record);
  // The copy is shallow: a pointer counts by its address, not by what it points at. That is why
  // the bypass test snapshots the rate record separately from the core.
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

TEST(PipelineWithoutRateTest, SwitchedOnBeforeAnyRateLeavesTheBlockAlone) {
  // A zero-filled core with only the engine switch set, and one after a
  // reset: neither has a rate record or detector block.
  for (bool reset : {false, true}) {
    EngineCore core{};
    if (reset) ResetEngine(core);
    core.enabled = 1;
    // Taken after the switch is set, so any difference later comes from ProcessBlock itself.
    const std::vector<unsigned char> before = Bytes(core);
    std::vector<float> primary = {0.5f, -0.25f, 0.125f, 1.0f};
    std::vector<float> reference = {0.75f, 0.5f, -0.5f, 0.25f};
    float scratch[16 * 4] = {};
    EXPECT_EQ(0, ProcessBlock(core, primary.data(), reference.data(), scratch, 4));
    EXPECT_EQ((std::vector<float>{0.5f, -0.25f, 0.125f, 1.0f}), primary);
    EXPECT_EQ((std::vector<float>{0.75f, 0.5f, -0.5f, 0.25f}), reference);
    EXPECT_EQ(before, Bytes(core));
  }
}

TEST(PipelineWithoutRateTest, BypassNeedsNoRate) {
  EngineCore core{};
  ResetEngine(core);
  core.enabled = 0;
  core.bypassGain = 0.5f;
  std::vector<float> primary = {0.5f, -0.25f, 2.0f};
  std::vector<float> reference = {1.0f, 1.0f, 1.0f};
  // Bypass gets a null scratch pointer here, so that path must work without scratch memory.
  EXPECT_EQ(0, ProcessBlock(core, primary.data(), reference.data(), nullptr, 3));
  EXPECT_EQ((std::vector<float>{0.25f, -0.125f, 1.0f}), primary);
  EXPECT_EQ((std::vector<float>{1.0f, 1.0f, 1.0f}), reference);
}

TEST(PipelineTest, BypassScalesThePrimaryAndFreezesEveryState) {
  auto a = MakeEngine(SetupRate48000);
  auto b = MakeEngine(SetupRate48000);
  int offset = 0;
  // Both engines get identical copies, because processing overwrites the primary. The shared
  // offset moves on only here, so the block that engine a alone receives leaves no gap in the
  // tone.
  auto feedBoth = [&](int n) {
    std::vector<float> pa = Tone(n, 0.3f, offset), ra = Tone(n, 0.8f, offset + 7);
    std::vector<float> pb = pa, rb = ra;
    ProcessWhole(*a, pa, ra);
    ProcessWhole(*b, pb, rb);
    offset += n;
    return std::make_pair(pa, pb);
  };
  // 768 samples of history come first, so the freeze is tested on states that have been running
  // rather than on fresh ones.
  for (int i = 0; i < 12; ++i) feedBoth(64);

  // Engine a is switched off for one block.
  a->core.enabled = 0;
  a->core.bypassGain = 0.75f;
  const std::vector<unsigned char> core = Bytes(a->core);
  const std::vector<unsigned char> rc = Bytes(a->rateRecord);
  std::vector<float> primary = Tone(64, 0.3f, 99);
  std::vector<float> reference = Tone(64, 0.8f, 5);
  const std::vector<float> originalPrimary = primary;
  const std::vector<float> originalReference = reference;
  EXPECT_EQ(0, ProcessWhole(*a, primary, reference));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(originalPrimary[i] * 0.75f, primary[i]);
  EXPECT_EQ(originalReference, reference);
  EXPECT_EQ(core, Bytes(a->core));
  EXPECT_EQ(rc, Bytes(a->rateRecord));

  // Back on, it carries on exactly where the other engine does.
  a->core.enabled = 1;
  a->core.bypassGain = 1.0f;
  // Engine b never saw the bypassed block. Exact equality over several blocks also catches a
  // disturbed state that would reach the output late.
  for (int i = 0; i < 6; ++i) {
    const auto [pa, pb] = feedBoth(64);
    EXPECT_EQ(pa, pb) << "block " << i;
  }
}

TEST(PipelineTest, AnalysisGateAtEightThousandHertz) {
  // lagCount is 14 at 8000 Hz: 15 frames are too few for the analysis.
  auto e = MakeEngine(SetupRate8000);
  ASSERT_EQ(14, e->core.lagCount);
  std::vector<float> primary(15, 0.0f), reference(15, 0.0f);
  ProcessWhole(*e, primary, reference);
  EXPECT_EQ(0, e->core.primaryAnalysis.historyCount);
  EXPECT_EQ(0, e->core.referenceAnalysis.historyCount);
  // The counter moves even on a block too short to analyse; the analysed block that follows brings
  // it back to 0.
  EXPECT_EQ(1, e->core.analysisCounter);
  EXPECT_EQ(1.0f, e->core.detector.referenceScale);

  // 16 frames are analysed: silence has level -6, a steady primary, state 8.
  primary.assign(16, 0.0f);
  reference.assign(16, 0.0f);
  ProcessWhole(*e, primary, reference);
  EXPECT_EQ(1, e->core.primaryAnalysis.historyCount);
  EXPECT_EQ(1, e->core.referenceAnalysis.historyCount);
  EXPECT_EQ(0, e->core.analysisCounter);
  EXPECT_EQ(-6.0f, e->core.primaryLevel);
  EXPECT_EQ(0.15848865f, e->core.detector.referenceScale);

  // A closed gate falls back to state 0 without touching the machines.
  e->core.primaryThreshold = 0.25f;
  // The length alone closes the gate: 15 is lagCount + 1 and still too short, while 16 was enough.
  // The threshold set just before is a marker that would show if the machine had stepped.
  primary.assign(15, 0.0f);
  reference.assign(15, 0.0f);
  ProcessWhole(*e, primary, reference);
  EXPECT_EQ(1.0f, e->core.detector.referenceScale);
  EXPECT_EQ(0.25f, e->core.primaryThreshold);
}

TEST(PipelineTest, DetectorOffSkipsTheAnalysis) {
  auto e = MakeEngine(SetupRate48000);
  e->core.detector.enabled = 0;
  for (int i = 0; i < 3; ++i) {
    std::vector<float> primary = Tone(64, 0.5f, 64 * i), reference = Tone(64, 0.5f, 3);
    ProcessWhole(*e, primary, reference);
  }
  EXPECT_EQ(0, e->core.primaryAnalysis.historyCount);
  EXPECT_EQ(0, e->core.referenceAnalysis.historyCount);
  EXPECT_EQ(1.0f, e->core.detector.referenceScale);
}

TEST(PipelineTest, UnanalysedPrimaryKeepsTheMachineFluctuating) {
  auto e = MakeEngine(SetupRate48000);
  e->core.primaryAnalysisEnabled = 0;
  // Each reading lies 0.001 above a threshold. The first block reads 0.451 and leaves
  // primaryThreshold at 0.25, so the following blocks read 0.251.
  const float expected[] = {0.45f + 0.001f, 0.25f + 0.001f, 0.25f + 0.001f};
  for (float reading : expected) {
    std::vector<float> primary = Tone(64, 0.01f, 0), reference(64, 0.0f);
    ProcessWhole(*e, primary, reference);
    EXPECT_EQ(reading, e->core.primaryAnalysis.fluctuation);
    EXPECT_EQ(0.25f, e->core.primaryThreshold);
    EXPECT_EQ(1.0f, e->core.detector.referenceScale);
  }
  EXPECT_EQ(0, e->core.primaryAnalysis.historyCount);
}

TEST(PipelineTest, UnanalysedReferenceReleasesTheHold) {
  auto e = MakeEngine(SetupRate48000);
  e->core.referenceThreshold = 0.35f;  // holding
  // A stale reading, planted to show that the block replaces it with 0 instead of keeping it. As 0
  // is below the holding threshold of 0.35, the hold ends and the threshold goes back to 0.55.
  e->core.referenceAnalysis.fluctuation = 0.9f;
  e->core.referenceAnalysisEnabled = 0;
  std::vector<float> primary = Tone(64, 0.1f, 0), reference = Tone(64, 0.5f, 0);
  ProcessWhole(*e, primary, reference);
  EXPECT_EQ(0.0f, e->core.referenceAnalysis.fluctuation);
  EXPECT_EQ(0.55f, e->core.referenceThreshold);
  EXPECT_EQ(0, e->core.referenceAnalysis.historyCount);
  EXPECT_EQ(1, e->core.analysisCounter);
}

TEST(PipelineTest, SilentReferenceNeverHolds) {
  auto e = MakeEngine(SetupRate44100);
  for (int i = 0; i < 40; ++i) {
    const float amplitude = i % 3 == 0 ? 0.9f : 0.02f;  // a strongly varying primary
    std::vector<float> primary = Tone(64, amplitude, 64 * i), reference(64, 0.0f);
    ProcessWhole(*e, primary, reference);
    EXPECT_EQ(0.0f, e->core.referenceAnalysis.fluctuation);
    EXPECT_EQ(0.55f, e->core.referenceThreshold);
  }
  EXPECT_EQ(10, e->core.referenceAnalysis.historyCount);
  // Shows that the analysis was live, so the zero readings of the reference come from its silence.
  EXPECT_GT(e->core.primaryAnalysis.fluctuation, 0.0f);
}

TEST(PipelineTest, InputGainActsAfterTheAnalysis) {
  auto full = MakeEngine(SetupRate48000);
  auto quiet = MakeEngine(SetupRate48000);
  // Were the gain applied before the analysis, the two engines would measure different primary
  // levels.
  quiet->core.inputGain = 0.25f;
  for (int i = 0; i < 15; ++i) {
    std::vector<float> p1 = Tone(64, 0.4f, 64 * i), r1 = Tone(64, 0.3f, 64 * i + 11);
    std::vector<float> p2 = p1, r2 = r1;
    ProcessWhole(*full, p1, r1);
    ProcessWhole(*quiet, p2, r2);
    EXPECT_EQ(full->core.primaryLevel, quiet->core.primaryLevel);
    EXPECT_EQ(full->core.primaryAnalysis.fluctuation, quiet->core.primaryAnalysis.fluctuation);
    EXPECT_NE(p1, p2);
  }
}

TEST(PipelineTest, ReferenceIsGuardedAndLowPassedInTheEnginesCopyOnly) {
  // The caller's reference is never written, not-a-number samples included;
  // the engine's copy in scratch is silenced where they were and low-passed
  // while the filter is on.
  auto e = MakeEngine(SetupRate48000);
  std::vector<float> original = Tone(64, 0.8f, 0);
  original[5] = std::nanf("");
  original[40] = -INFINITY;
  std::vector<float> expected = original;
  expected[5] = 0.0f;
  expected[40] = 0.0f;
  const std::vector<float> unfiltered = expected;
  BiquadState fresh{};
  // Silencing has to come before the filter: in a recursive filter one not-a-number sample would
  // spoil every later one. The zero state matches an engine that has not yet processed a block.
  RunBiquad(expected.data(), expected.data(), 64, e->core.referenceFilter, fresh);
  // The layout depends on the frame count, so 64 must match the block length below. The copy is
  // read after the call returns, so later stages must not reuse this region.
  const float* copy = e->scratch + ScratchLayoutFor(64).reference;

  std::vector<float> primary = Tone(64, 0.2f, 0), reference = original;
  ProcessWhole(*e, primary, reference);
  // Compared as bytes, because a not-a-number sample never equals itself and a float comparison
  // would fail on an untouched buffer.
  EXPECT_EQ(0, std::memcmp(original.data(), reference.data(), 64 * sizeof(float)));
  EXPECT_EQ(expected, std::vector<float>(copy, copy + 64));

  e->core.referenceFilterEnabled = 0;
  // The primary now holds the first block's output, which does no harm as only the reference copy
  // is checked.
  ProcessWhole(*e, primary, reference);
  EXPECT_EQ(0, std::memcmp(original.data(), reference.data(), 64 * sizeof(float)));
  EXPECT_EQ(unfiltered, std::vector<float>(copy, copy + 64));
}

TEST(PipelineTest, ZeroPostGainSilencesTheOutput) {
  auto e = MakeEngine(SetupRate48000);
  e->core.postGain = 0.0f;
  for (int i = 0; i < 4; ++i) {
    std::vector<float> primary = Tone(64, 0.7f, 64 * i), reference = Tone(64, 0.7f, 0);
    ProcessWhole(*e, primary, reference);
    // Negative zero compares equal to 0.0f, so a silenced negative sample passes too.
    for (float v : primary) ASSERT_EQ(0.0f, v);
  }
}

}  // namespace
}  // namespace zvk
