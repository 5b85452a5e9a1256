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

  ASSERT_TRUE(instance->SetParameter(0, 0));
  ASSERT_TRUE(instance->Process(input.data(), 100, output.data()));
  ASSERT_TRUE(ZVKInspectEngine(instance.get(), false, 100, &snapshot));
  EXPECT_FALSE(snapshot.curvesValid);
}

}  // namespace
