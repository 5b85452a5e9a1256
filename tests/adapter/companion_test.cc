// The companion behind independent channels: its creation, the settings it
// copies, the sets it receives and its re-initialisation with the owner.
#include <gtest/gtest.h>

#include <cstdint>

#include "interface/parameter_table.h"
#include "tests/adapter/adapter_test_support.h"

namespace {

using adapter_test::CompanionOf;
using adapter_test::Instance;
using adapter_test::MakeInstance;
using adapter_test::Read;

// Each test gets a fresh owner, initialised at 44100 Hz with two channels and independent channels
// still off, so a test decides itself which sets come before the companion exists.
class CompanionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(owner->Initialize(44100, 2, 1, false)); }

  // Turns independent channels on and returns the owner's companion. The reference stays usable
  // through later switching off and on, because the owner keeps the same instance. The checks are
  // EXPECT because gtest's ASSERT macros work only in functions returning void.
  ZVKTechWrapperCorvel_Lib& SwitchOn() {
    EXPECT_TRUE(owner->SetParameter(ParamIndependentChannels, 1));
    ZVKTechWrapperCorvel_Lib* companion = CompanionOf(*owner);
    EXPECT_NE(companion, nullptr);
    return *companion;
  }
  // Gives a live view of the engine state rather than a snapshot, so a value read after a later
  // set or initialisation is the current one. It shows stored floats that the integer read-backs
  // would round away.
  static const zvk::EngineCore& CoreOf(const ZVKTechWrapperCorvel_Lib& instance) {
    return *instance.InspectWorkspace()->core;
  }

  Instance owner = MakeInstance();
};

// Every set comes before the switch, so the values can reach the companion only through the copy
// made at its set-up and not by forwarding.
TEST_F(CompanionTest, IsInitialisedAtTheOwnersRateWithOneChannelAndCopiedSettings) {
  ASSERT_TRUE(owner->SetParameter(ParamLimiterEnable, 0));
  ASSERT_TRUE(owner->SetParameter(ParamInputGainDb, -6));
  ASSERT_TRUE(owner->SetParameter(ParamCeilingPercent, 40));
  // The owner splits this into 24 dB for its engine and 6 dB for the instance. The companion must
  // still read 30, unlike a forwarded set, which delivers 24.
  ASSERT_TRUE(owner->SetParameter(ParamReferenceGainDb, 30));
  // Not copied: the companion keeps its defaults for 12 to 14.
  ASSERT_TRUE(owner->SetParameter(ParamReferenceAnalysisEnable, 0));
  ASSERT_TRUE(owner->SetParameter(ParamPrimaryAnalysisEnable, 0));
  ASSERT_TRUE(owner->SetParameter(ParamReferenceDivisor, 50));
  ZVKTechWrapperCorvel_Lib& companion = SwitchOn();

  EXPECT_TRUE(companion.IsInitialized());
  // The lag count depends on the rate (8 at 48000 Hz, 9 at 44100 Hz, 14 at 8000 Hz), so the tests
  // use it to tell which rate an instance was set up for.
  EXPECT_EQ(CoreOf(companion).lagCount, 9);  // 44100 Hz
  EXPECT_NE(CoreOf(companion).rateRecord, nullptr);
  EXPECT_EQ(CompanionOf(companion), nullptr);  // never a companion of its own

  EXPECT_EQ(Read(companion, ParamLimiterEnable), 0);
  EXPECT_EQ(Read(companion, ParamInputGainDb), -6);
  EXPECT_EQ(Read(companion, ParamCeilingPercent), 40);
  EXPECT_EQ(Read(companion, ParamReferenceGainDb), 30);  // the full read-back is copied
  EXPECT_EQ(Read(companion, ParamReferenceAnalysisEnable), 1);
  EXPECT_EQ(Read(companion, ParamPrimaryAnalysisEnable), 1);
  EXPECT_EQ(Read(companion, ParamReferenceDivisor), 1);
}

// The copy goes through integer read-backs and ordinary sets, and a percent set stores value x
// 0.01 + 0.001. Copied values therefore differ slightly from the defaults that initialisation
// writes directly.
TEST_F(CompanionTest, CopyOfPercentReadBacksGainsOneThousandth) {
  const ZVKTechWrapperCorvel_Lib& companion = SwitchOn();
  // Read back 78 and 0, set again as percent: 78 x 0.01 + 0.001 and 0.001.
  EXPECT_EQ(CoreOf(companion).detector.sensitivity, 78.0f * 0.01f + 0.001f);
  EXPECT_EQ(CoreOf(companion).detector.mixOffset, 0.001f);
  // The owner never had this percent set, so it still holds the plain default without the added
  // thousandth.
  EXPECT_EQ(CoreOf(*owner).detector.sensitivity, 0.78f);
}

TEST_F(CompanionTest, ReceivesEverySetExceptItsOwnSwitchAndTheGainAboveTheEngineLimit) {
  ZVKTechWrapperCorvel_Lib& companion = SwitchOn();
  // The owner keeps the 6 dB above the engine's limit and forwards 24, which is a level of
  // 10^(24/20) = 15.848932.
  ASSERT_TRUE(owner->SetParameter(ParamReferenceGainDb, 30));
  EXPECT_EQ(CoreOf(companion).detector.level, 15.848932f);
  EXPECT_EQ(Read(companion, ParamReferenceGainDb), 24);  // received 24, no gain of its own
  EXPECT_EQ(Read(*owner, ParamReferenceGainDb), 30);

  // A divisor is clamped to 1..100 and stored with 0.01 added, so 0 becomes 1 and then 1.01 in the
  // companion too.
  ASSERT_TRUE(owner->SetParameter(ParamReferenceDivisor, 0));
  EXPECT_EQ(CoreOf(companion).referenceDivisor, 1.01f);
  ASSERT_TRUE(owner->SetParameter(ParamPrimaryAnalysisEnable, 0));
  EXPECT_EQ(Read(companion, ParamPrimaryAnalysisEnable), 0);
  // An id outside the map is refused by the owner and must leave the companion as it was.
  EXPECT_FALSE(owner->SetParameter(17, 0));
  EXPECT_EQ(Read(companion, ParamPrimaryAnalysisEnable), 0);

  // Switched off, it is kept and still follows the owner.
  ASSERT_TRUE(owner->SetParameter(ParamIndependentChannels, 0));
  ASSERT_EQ(CompanionOf(*owner), &companion);
  ASSERT_TRUE(owner->SetParameter(ParamSensitivityPercent, 20));
  EXPECT_EQ(CoreOf(companion).detector.sensitivity, 20.0f * 0.01f + 0.001f);
}

// The divisor is the probe because set-up does not copy it. The owner still holds 50 at the second
// switch-on, so reading 1 shows that the companion went back to its defaults before the copy.
TEST_F(CompanionTest, SwitchingOnAgainRestoresItsDefaultsAndCopiesAgain) {
  ZVKTechWrapperCorvel_Lib& companion = SwitchOn();
  ASSERT_TRUE(owner->SetParameter(ParamReferenceDivisor, 50));
  ASSERT_EQ(Read(companion, ParamReferenceDivisor), 50);
  ASSERT_TRUE(owner->SetParameter(ParamIndependentChannels, 0));
  ASSERT_TRUE(owner->SetParameter(ParamIndependentChannels, 1));
  EXPECT_EQ(CompanionOf(*owner), &companion);  // the same instance
  EXPECT_EQ(Read(companion, ParamReferenceDivisor), 1);
}

TEST_F(CompanionTest, FollowsTheOwnersReinitialisationOnlyWhileSwitchedOn) {
  ZVKTechWrapperCorvel_Lib& companion = SwitchOn();
  ASSERT_TRUE(owner->SetParameter(ParamMixOffsetPercent, 30));
  // The companion is initialised again but no settings are copied this time: copying the owner's 0
  // percent would leave 0.001 here, not exactly 0.
  ASSERT_TRUE(owner->Initialize(8000, 2, 1, false));
  EXPECT_EQ(CoreOf(companion).lagCount, 14);              // 8000 Hz
  EXPECT_EQ(CoreOf(companion).detector.mixOffset, 0.0f);  // back to its defaults

  ASSERT_TRUE(owner->SetParameter(ParamIndependentChannels, 0));
  // With the switch off, sets are still forwarded but initialisation is not. The companion
  // therefore keeps both this 30 and its old rate while the owner moves to 48000 Hz.
  ASSERT_TRUE(owner->SetParameter(ParamMixOffsetPercent, 30));
  ASSERT_TRUE(owner->Initialize(48000, 2, 1, false));
  EXPECT_EQ(CoreOf(companion).lagCount, 14);  // left at 8000 Hz
  EXPECT_EQ(Read(companion, ParamMixOffsetPercent), 30);

  // A refused re-initialisation does not reach it either.
  ASSERT_TRUE(owner->SetParameter(ParamIndependentChannels, 1));
  // Switching on sets the companion up at the owner's current rate, so the count moves from 14 to
  // 8.
  ASSERT_EQ(CoreOf(companion).lagCount, 8);
  // A value other than the default is needed here, otherwise an unwanted reset would go unnoticed
  // below.
  ASSERT_TRUE(owner->SetParameter(ParamMixOffsetPercent, 30));
  // Three channels are refused. Had the call reached the companion, its lag count would be 14 and
  // its mix offset 0.
  EXPECT_FALSE(owner->Initialize(8000, 3, 1, false));
  EXPECT_EQ(CoreOf(companion).lagCount, 8);
  EXPECT_EQ(Read(companion, ParamMixOffsetPercent), 30);
}

// While sets are deferred, SetParameter returns true for a queued value, and no companion exists
// until the queue is applied.
TEST_F(CompanionTest, DeferredSwitchOnIsSetUpWhenApplied) {
  owner->SetDeferredParameters(true);
  ASSERT_TRUE(owner->SetParameter(ParamCeilingPercent, 40));
  ASSERT_TRUE(owner->SetParameter(ParamIndependentChannels, 1));
  EXPECT_EQ(owner->InspectCompanion(), nullptr);
  // Applied under the owner's lock; the set-up re-enters it to read the
  // settings it copies, and forwarded sets reach the companion at once.
  owner->ApplyDeferredParameters();
  ZVKTechWrapperCorvel_Lib* companion = CompanionOf(*owner);
  ASSERT_NE(companion, nullptr);
  EXPECT_EQ(Read(*companion, ParamCeilingPercent), 40);
  // Deferral is still on, so this set waits in the owner's queue and is forwarded only by the next
  // apply.
  ASSERT_TRUE(owner->SetParameter(ParamCeilingPercent, 60));
  EXPECT_EQ(Read(*companion, ParamCeilingPercent), 40);  // queued on the owner only
  owner->ApplyDeferredParameters();
  EXPECT_EQ(Read(*companion, ParamCeilingPercent), 60);
}

// A companion created before the owner has a rate is set up for 48000 Hz. The owner's first
// initialisation then moves that same instance to the real rate, here from 8 lags to 13.
TEST(CompanionBeforeInitializeTest, UsesTheDefaultRateAndFollowsTheFirstInitialisation) {
  auto owner = MakeInstance();
  ASSERT_TRUE(owner->SetParameter(ParamIndependentChannels, 1));
  const ZVKTechWrapperCorvel_Lib* companion = owner->InspectCompanion();
  ASSERT_NE(companion, nullptr);
  EXPECT_EQ(companion->InspectWorkspace()->core->lagCount, 8);  // 48000 Hz
  ASSERT_TRUE(owner->Initialize(16000, 2, 1, false));
  EXPECT_EQ(companion->InspectWorkspace()->core->lagCount, 13);
}

}  // namespace
