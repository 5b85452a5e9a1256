// The trace's view into the engine: which engine it reads, and what it
// reports for a stream whose behaviour is known.
#include <gtest/gtest.h>

#include <vector>

#include "adapter/inspect.h"
#include "interface/exports.h"

namespace {

class Instance {
 public:
  Instance() : instance_(ZVKCreateTechInstance()) {}
  ~Instance() { ZVKDestroyTechInstance(instance_); }
  IZVKTechWrapper* operator->() { return instance_; }
  IZVKTechWrapper* get() { return instance_; }

 private:
  IZVKTechWrapper* instance_;
};

TEST(EngineInspection, ReadsOnlyEnginesThatExist) {
  ZVKEngineSnapshot snapshot{};
  EXPECT_FALSE(ZVKInspectEngine(nullptr, false, 64, &snapshot));
  Instance instance;
  EXPECT_FALSE(ZVKInspectEngine(instance.get(), false, 64, nullptr));
  // Before initialisation the records exist but no block has run.
  ASSERT_TRUE(ZVKInspectEngine(instance.get(), false, 0, &snapshot));
  EXPECT_FALSE(snapshot.curvesValid);
  // No companion until parameter 16 makes one.
  EXPECT_FALSE(ZVKInspectEngine(instance.get(), true, 64, &snapshot));
  ASSERT_TRUE(instance->Initialize(48000, 2, 1, true));
  ASSERT_TRUE(instance->SetParameter(16, 1));
  EXPECT_TRUE(ZVKInspectEngine(instance.get(), true, 64, &snapshot));
}

// Silence in, silence as reference: the gain curve rests at 1, the mix
// curve at its offset 0, the band gains keep their start value, and the
// silent primary's level puts every block in gain state 8. With the
// engine bypassed the curves are not reported.
TEST(EngineInspection, SilentStreamShowsTheRestingEngine) {
  Instance instance;
  ASSERT_TRUE(instance->Initialize(16000, 1, 1, true));
  std::vector<float> input(100, 0.0f), output(100);
  ASSERT_TRUE(instance->Process(input.data(), 100, output.data()));
  ZVKEngineSnapshot snapshot{};
  ASSERT_TRUE(ZVKInspectEngine(instance.get(), false, 100, &snapshot));
  ASSERT_TRUE(snapshot.curvesValid);
  EXPECT_NEAR(snapshot.gainCurveMean, 1.0f, 1e-3f);
  EXPECT_EQ(snapshot.mixCurveMean, 0.0f);
  EXPECT_EQ(snapshot.gainState, 8);
  EXPECT_EQ(snapshot.referenceScale, 0.15848865f);
  for (float gain : snapshot.bandGain) EXPECT_EQ(gain, 1.0f);
  // At mix 0 every band passes with the gain curve alone; band 6 is off by
  // default.
  for (int band = 0; band < 6; ++band) {
    EXPECT_EQ(snapshot.appliedBandGain[band], snapshot.gainCurveMean) << band;
  }
  EXPECT_EQ(snapshot.appliedBandGain[6], 0.0f);

  ASSERT_TRUE(instance->SetParameter(0, 0));
  ASSERT_TRUE(instance->Process(input.data(), 100, output.data()));
  ASSERT_TRUE(ZVKInspectEngine(instance.get(), false, 100, &snapshot));
  EXPECT_FALSE(snapshot.curvesValid);
}

// Levelling at full mix without the detector: band 0 is pulled down to
// 4 %, the others follow their adapted gains, and band 6, switched on,
// passes with the gain curve.
TEST(EngineInspection, AppliedBandGainsFollowTheMix) {
  Instance instance;
  ASSERT_TRUE(instance->Initialize(48000, 1, 1, true));
  ASSERT_TRUE(instance->SetParameter(7, 0));
  ASSERT_TRUE(instance->SetParameter(4, 1));
  std::vector<float> input(4800), output(4800);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = (i % 48 < 24) ? 0.25f : -0.25f;
  ASSERT_TRUE(instance->Process(input.data(), 4800, output.data()));
  ZVKEngineSnapshot snapshot{};
  ASSERT_TRUE(ZVKInspectEngine(instance.get(), false, 4800, &snapshot));
  ASSERT_TRUE(snapshot.curvesValid);
  EXPECT_NEAR(snapshot.mixCurveMean, 1.0f, 0.01f);
  EXPECT_NEAR(snapshot.appliedBandGain[0], 0.04f * snapshot.gainCurveMean, 0.002f);
  EXPECT_EQ(snapshot.appliedBandGain[6], snapshot.gainCurveMean);
  // Band 4's adapted gain counts twice in the mix: offset -0.91, scale 2.
  const float band4 = ((-0.91f + snapshot.bandGain[4] * 4.0f) * snapshot.mixCurveMean + 1.0f) *
                      snapshot.gainCurveMean;
  EXPECT_FLOAT_EQ(snapshot.appliedBandGain[4], band4);
  EXPECT_NE(snapshot.bandGain[4], 1.0f);  // the gain has adapted to the signal
}

}  // namespace
