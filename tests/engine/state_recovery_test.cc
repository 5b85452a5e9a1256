// The state check after every block: a stage whose state holds a
// non-finite value, or one beyond 1e30, returns to the state a fresh set-up
// gives it, every other stage and every control keeps its bytes; states up
// to 1e30 are left alone. The input guard: non-finite samples become 0 and
// nothing else changes.
#include "engine/state_recovery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "engine/input_guard.h"
#include "engine/rate_record.h"
#include "tests/support/engine_fixture.h"

namespace zvk {
namespace {

using zvk_fixture::Engine;
using zvk_fixture::MakeEngine;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();

// Core and rate record as bytes: the records point into each other, so an
// engine is compared and restored in place.
struct Snapshot {
  std::vector<unsigned char> core, rate;
};

Snapshot Take(const Engine& engine) {
  const auto* core = reinterpret_cast<const unsigned char*>(&engine.core);
  const auto* rate = reinterpret_cast<const unsigned char*>(&engine.rateRecord);
  return {{core, core + sizeof(EngineCore)}, {rate, rate + sizeof(RateRecord)}};
}

void Restore(Engine& engine, const Snapshot& snapshot) {
  std::memcpy(&engine.core, snapshot.core.data(), sizeof(EngineCore));
  std::memcpy(&engine.rateRecord, snapshot.rate.data(), sizeof(RateRecord));
}

// An engine with state of its own: some blocks of a tone against a
// louder low reference.
std::unique_ptr<Engine> WarmEngine() {
  auto engine = MakeEngine(SetupRate16000);
  for (int block = 0; block < 200; ++block) {
    float primary[64], reference[64];
    for (int i = 0; i < 64; ++i) {
      const double t = block * 64 + i;
      primary[i] = static_cast<float>(0.3 * std::sin(0.05 * t) + 0.1 * std::sin(0.71 * t));
      reference[i] = static_cast<float>(0.8 * std::sin(0.013 * t));
    }
    engine->Process(primary, reference, 64);
  }
  return engine;
}

// What a fresh set-up gives each stage, copied from a fresh engine.
void FreshReferenceAnalysis(Engine& e, const Engine& fresh) {
  for (int s = 0; s < 2; ++s) e.core.analysisFilterState[s] = fresh.core.analysisFilterState[s];
  e.core.referenceAnalysis = fresh.core.referenceAnalysis;
}

void FreshPrimaryAnalysis(Engine& e, const Engine& fresh) {
  e.core.primaryAnalysis = fresh.core.primaryAnalysis;
  e.core.primaryLevel = fresh.core.primaryLevel;
}

void FreshReferenceFilter(Engine& e, const Engine& fresh) {
  e.core.referenceFilterState = fresh.core.referenceFilterState;
}

// The smoothers afresh; their flush cursor goes on in its turn.
void FreshDetector(Engine& e, const Engine& fresh) {
  DetectorState& state = e.rateRecord.detectorBlock.state;
  const std::int32_t cursor = state.flushCursor;
  state = fresh.rateRecord.detectorBlock.state;
  state.flushCursor = cursor;
}

void FreshMultiband(Engine& e, const Engine& fresh) {
  e.rateRecord.multiband = fresh.rateRecord.multiband;
}

struct StageCase {
  const char* name;
  std::function<float&(Engine&)> value;  // one value of the stage's state
  void (*fresh)(Engine&, const Engine&);
};

const StageCase kStages[] = {
    {"reference high-pass", [](Engine& e) -> float& { return e.core.analysisFilterState[1].s2; },
     FreshReferenceAnalysis},
    {"reference rms", [](Engine& e) -> float& { return e.core.referenceAnalysis.rms; },
     FreshReferenceAnalysis},
    {"reference history", [](Engine& e) -> float& { return e.core.referenceAnalysis.history[7]; },
     FreshReferenceAnalysis},
    {"reference fluctuation",
     [](Engine& e) -> float& { return e.core.referenceAnalysis.fluctuation; },
     FreshReferenceAnalysis},
    {"primary ratio", [](Engine& e) -> float& { return e.core.primaryAnalysis.ratio; },
     FreshPrimaryAnalysis},
    {"primary deviation", [](Engine& e) -> float& { return e.core.primaryAnalysis.deviation; },
     FreshPrimaryAnalysis},
    {"primary level", [](Engine& e) -> float& { return e.core.primaryLevel; },
     FreshPrimaryAnalysis},
    {"reference low-pass", [](Engine& e) -> float& { return e.core.referenceFilterState.s1; },
     FreshReferenceFilter},
    {"reference envelope",
     [](Engine& e) -> float& { return e.rateRecord.detectorBlock.state.referenceEnvelope; },
     FreshDetector},
    {"gain smoother", [](Engine& e) -> float& { return e.rateRecord.detectorBlock.state.gain; },
     FreshDetector},
    {"sum envelope", [](Engine& e) -> float& { return e.rateRecord.multiband.sumEnvelope; },
     FreshMultiband},
    {"band gain", [](Engine& e) -> float& { return e.rateRecord.multiband.bandGain[4]; },
     FreshMultiband},
    {"band envelope", [](Engine& e) -> float& { return e.rateRecord.multiband.bandEnvelope[0]; },
     FreshMultiband},
    {"extra band section",
     [](Engine& e) -> float& { return e.rateRecord.multiband.sectionState[12].s2; },
     FreshMultiband},
};

TEST(StateRecoveryTest, AnOverflowedStateReturnsOnlyItsStageToTheFreshState) {
  auto engine = WarmEngine();
  const auto fresh = MakeEngine(SetupRate16000);
  const Snapshot warm = Take(*engine);
  for (const StageCase& stage : kStages) {
    Restore(*engine, warm);
    stage.fresh(*engine, *fresh);
    const Snapshot expected = Take(*engine);
    // The warm state differs from the fresh one, so a reset shows.
    ASSERT_TRUE(expected.core != warm.core || expected.rate != warm.rate) << stage.name;
    for (const float bad : {kNaN, kInf, -kInf, kMax, -1.0000001e30f}) {
      Restore(*engine, warm);
      stage.value(*engine) = bad;
      RecoverNonFiniteState(engine->core);
      const Snapshot after = Take(*engine);
      EXPECT_EQ(after.core, expected.core) << stage.name << " " << bad;
      EXPECT_EQ(after.rate, expected.rate) << stage.name << " " << bad;
    }
  }
}

TEST(StateRecoveryTest, StatesUpTo1e30AreLeftAlone) {
  auto engine = WarmEngine();
  for (const StageCase& stage : kStages) stage.value(*engine) = -1e30f;
  const Snapshot before = Take(*engine);
  RecoverNonFiniteState(engine->core);
  const Snapshot after = Take(*engine);
  EXPECT_EQ(after.core, before.core);
  EXPECT_EQ(after.rate, before.rate);
}

TEST(StateRecoveryTest, AnEngineWithoutARateRecoversItsAnalysisAlone) {
  EngineCore core{};
  ResetEngine(core);
  core.primaryAnalysis.rms = kInf;
  core.referenceFilterState.s2 = kNaN;
  RecoverNonFiniteState(core);
  EXPECT_EQ(core.primaryAnalysis.rms, 0.0f);
  EXPECT_EQ(core.referenceFilterState.s2, 0.0f);
}

TEST(InputGuardTest, OnlyNonFiniteSamplesBecomeSilence) {
  const float denormal = std::numeric_limits<float>::denorm_min();
  float samples[] = {kNaN, -kNaN, kInf, -kInf, kMax, -kMax, denormal, -0.0f, 0.5f, 1e-38f};
  const float expected[] = {0.0f, 0.0f, 0.0f, 0.0f, kMax, -kMax, denormal, -0.0f, 0.5f, 1e-38f};
  SilenceNonFiniteSamples(samples, 10);
  EXPECT_EQ(std::memcmp(samples, expected, sizeof samples), 0);
  float untouched[2] = {kNaN, kNaN};
  SilenceNonFiniteSamples(untouched, 0);
  EXPECT_TRUE(std::isnan(untouched[0]));
}

}  // namespace
}  // namespace zvk
