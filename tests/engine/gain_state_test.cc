/*
 * Tests how level and fluctuation readings turn into an output scale. GainStateForLevel maps a
 * level to a state from 0 to 8, and RunGainStateMachines combines that state with a reference and
 * a primary machine. Both machines keep a switching threshold in the core between calls, so the
 * steps within a test depend on their order.
 */
#include "engine/gain_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/controls.h"
#include "engine/engine_state.h"
#include "engine/fixed_reciprocal.h"
#include "engine/tables/gain_state_tables.h"

namespace zvk {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(GainStateTest, PrimaryLevelBoundariesBelongToTheHigherState) {
  struct Case {
    float level;
    std::int32_t state;
  };
  // A level equal to a boundary takes the higher state, while the next values above it do not: 3.8
  // gives 1, 3.8000002 gives 0. NaN ends in state 8, like the lowest levels.
  const Case cases[] = {
      {std::numeric_limits<float>::infinity(), 0},
      {3.8000002f, 0},
      {3.8f, 1},
      {3.5f, 2},
      {3.25f, 3},
      {2.75f, 4},
      {2.5000002f, 4},
      {2.5f, 5},
      {2.25f, 6},
      {1.75f, 7},
      {1.5000001f, 7},
      {1.5f, 8},
      {-6.0f, 8},
      {kNaN, 8},
  };
  for (const Case& c : cases) EXPECT_EQ(c.state, GainStateForLevel(c.level)) << c.level;
}

class GainStateMachineTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngine(core); }

  // Sets the three inputs and runs the machines once. Thresholds are left alone, so they carry
  // over from the previous step.
  float Step(float referenceReading, float primaryReading, float primaryLevel) {
    core.referenceAnalysis.fluctuation = referenceReading;
    core.primaryAnalysis.fluctuation = primaryReading;
    core.primaryLevel = primaryLevel;
    return RunGainStateMachines(core);
  }

  EngineCore core{};
};

TEST_F(GainStateMachineTest, SteadyPrimaryTakesTheStateFromItsLevel) {
  // With both readings at 0 neither machine is active and the level alone decides: 2.5 is state 5,
  // and the value just above it is state 4 with a milder cut.
  EXPECT_EQ(0.31622553f, Step(0.0f, 0.0f, 2.5f));
  EXPECT_EQ(0.39810503f, Step(0.0f, 0.0f, 2.5000002f));
  EXPECT_EQ(0.15848865f, Step(0.0f, 0.0f, 1.5f));
  EXPECT_EQ(0.15848865f, Step(0.0f, 0.0f, kNaN));
  EXPECT_EQ(1.0f, Step(0.0f, 0.0f, 4.0f));
}

TEST_F(GainStateMachineTest, ReferenceHoldsAboveFiftyFiveAndLeavesAtThirtyFive) {
  // 0.99999988 is the fixed-point inverse of the default divisor 1, saturated just below 1.
  const float hold = 0.99999988f * 0.15848865f;
  struct StepCase {
    float reading;
    float threshold;  // after the step
    bool holds;
  };
  // Follow the threshold: 0.55 is not above 0.55, but 0.5500001 is, which starts the hold and
  // lowers the threshold to 0.35. Now 0.5 still holds; 0.35 ends it and restores 0.55, so 0.54
  // cannot start it again. NaN counts as above.
  const StepCase steps[] = {
      {0.55f, 0.55f, false},     {0.5500001f, 0.35f, true}, {0.5f, 0.35f, true},
      {0.3500001f, 0.35f, true}, {0.35f, 0.55f, false},     {0.54f, 0.55f, false},
      {kNaN, 0.35f, true},       {0.0f, 0.55f, false},
  };
  for (const StepCase& s : steps) {
    // The primary reads steady with a level of state 2, so an idle
    // reference machine shows as referenceCut[2].
    const float scale = Step(s.reading, 0.0f, 3.3f);
    EXPECT_EQ(s.threshold, core.referenceThreshold) << s.reading;
    EXPECT_EQ(s.holds ? hold : referenceCut[2], scale) << s.reading;
  }
}

TEST_F(GainStateMachineTest, PrimaryFluctuatesAboveFortyFiveAndSettlesAtTwentyFive) {
  struct StepCase {
    float reading;
    float threshold;
    bool fluctuating;
  };
  const StepCase steps[] = {
      {0.45f, 0.45f, false},     {0.4500001f, 0.25f, true}, {0.3f, 0.25f, true},
      {0.2500001f, 0.25f, true}, {0.25f, 0.45f, false},     {0.44f, 0.45f, false},
      {kNaN, 0.25f, true},
  };
  for (const StepCase& s : steps) {
    // State 8 has a strong cut, so it cannot be mistaken for the scale of 1 given while the
    // primary fluctuates.
    const float scale = Step(0.0f, s.reading, 1.0f);  // steady level: state 8
    EXPECT_EQ(s.threshold, core.primaryThreshold) << s.reading;
    EXPECT_EQ(s.fluctuating ? 1.0f : referenceCut[8], scale) << s.reading;
  }
}

TEST_F(GainStateMachineTest, PrimaryMachineWaitsWhileTheReferenceHolds) {
  Step(0.0f, 0.9f, 2.0f);
  ASSERT_EQ(0.25f, core.primaryThreshold);
  // Had the primary machine run, a reading of 0 would have settled it and put its threshold back
  // to 0.45.
  Step(0.8f, 0.0f, 2.0f);  // reference holds; the primary reading is ignored
  EXPECT_EQ(0.35f, core.referenceThreshold);
  EXPECT_EQ(0.25f, core.primaryThreshold);
}

TEST_F(GainStateMachineTest, HoldScaleUsesTheReferenceDivisor) {
  EXPECT_EQ(0.99999988f * 0.15848865f, Step(0.6f, 0.0f, 3.0f));
  SetReferenceDivisor(core, 10.01f);
  // The hold continues, as 0.6 is above the lowered threshold. The inverse of 10.01 is about
  // 0.0999, giving a scale near 0.01583.
  EXPECT_EQ(FixedReciprocal(0, 10.01f) * 0.15848865f, Step(0.6f, 0.0f, 3.0f));
  EXPECT_LT(FixedReciprocal(0, 10.01f) * 0.15848865f, 0.0159f);
}

}  // namespace
}  // namespace zvk
