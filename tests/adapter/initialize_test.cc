// Initialisation: the nearest-rate walk, acceptance of the stream format,
// the lag weights and what a re-initialisation keeps.
#include <gtest/gtest.h>

#include <cstdint>

#include "adapter/supported_rates.h"
#include "tests/adapter/adapter_test_support.h"

namespace {

using adapter_test::MakeInstance;
using adapter_test::Read;

struct RateCase {
  std::uint32_t requested;
  std::uint32_t chosen;
};

// The switch to the higher rate happens at the midpoint with its fraction dropped. Between 8000
// and 11025 that is 9512.5, so 9511 gives 8000 and 9512 already gives 11025. Requests beyond
// either end of the table get the first or last rate, up to the largest 32-bit value.
TEST(SupportedRateTest, MapsEveryRequestOntoTheNearestRateWithMidpointsRoundedDown) {
  const RateCase cases[] = {
      {0, 8000},      {7999, 8000},         {8000, 8000},   {9511, 8000},
      {9512, 11025},  {11025, 11025},       {13511, 11025}, {13512, 16000},
      {16000, 16000}, {19024, 16000},       {19025, 22050}, {22050, 22050},
      {23024, 22050}, {23025, 24000},       {24000, 24000}, {27999, 24000},
      {28000, 32000}, {32000, 32000},       {38049, 32000}, {38050, 44100},
      {44100, 44100}, {46049, 44100},       {46050, 48000}, {48000, 48000},
      {96000, 48000}, {4294967295u, 48000},
  };
  for (const RateCase& c : cases) {
    EXPECT_EQ(SelectSupportedRate(c.requested).rate, c.chosen) << "requested " << c.requested;
  }
}

TEST(SupportedRateTest, TableIsAscendingAndBindsEachRateToItsOwnSetup) {
  const zvk::SetupRateRoutine expected[] = {
      zvk::SetupRate8000,  zvk::SetupRate11025, zvk::SetupRate16000, zvk::SetupRate22050,
      zvk::SetupRate24000, zvk::SetupRate32000, zvk::SetupRate44100, zvk::SetupRate48000};
  // This must be fatal, because the loop below uses one index for all the arrays.
  ASSERT_EQ(std::size(SupportedRates), std::size(adapter_test::kRates));
  for (std::size_t i = 0; i < std::size(SupportedRates); ++i) {
    EXPECT_EQ(SupportedRates[i].rate, adapter_test::kRates[i]);
    EXPECT_EQ(SupportedRates[i].setup, expected[i]) << SupportedRates[i].rate;
  }
}

// The weight for lag i is 1 / (64 - i), computed in double and then rounded to float. The range
// includes lagCount itself, so 48000 Hz fills nine weights, from 1/64 to 1/56.
TEST(InitializeTest, FillsOneLagWeightPerLagUpToLagCount) {
  auto instance = MakeInstance();
  ASSERT_TRUE(instance->Initialize(48000, 1, 1, false));
  const zvk::EngineCore& core = *instance->InspectWorkspace()->core;
  ASSERT_EQ(core.lagCount, 8);
  for (int i = 0; i <= 8; ++i) {
    EXPECT_EQ(core.lagWeight[i], static_cast<float>(1.0 / (64 - i))) << i;
  }
  EXPECT_EQ(core.lagWeight[8], static_cast<float>(1.0 / 56.0));
  EXPECT_EQ(core.lagWeight[9], 0.0f);  // beyond lagCount: untouched

  // A lower rate analyses more lags and writes more weights.
  ASSERT_TRUE(instance->Initialize(8000, 1, 1, false));
  // With 14 lags the last weight is 1 / (64 - 14) = 1/50.
  ASSERT_EQ(core.lagCount, 14);
  EXPECT_EQ(core.lagWeight[0], 0.015625f);
  EXPECT_EQ(core.lagWeight[14], static_cast<float>(1.0 / 50.0));
}

TEST(InitializeTest, RefusedRequestLeavesAConfiguredInstanceUntouched) {
  struct Refused {
    std::uint32_t channels;
    std::uint32_t streamInfo;
  };
  // Two cases have too many channels and two have a stream info of 0, each with the other argument
  // valid. Every case starts from a new instance, so one refusal cannot influence the next.
  for (const Refused r : {Refused{3, 1}, Refused{0xFFFFFFFFu, 1}, Refused{1, 0}, Refused{2, 0}}) {
    auto instance = MakeInstance();
    ASSERT_TRUE(instance->Initialize(8000, 2, 1, false));
    // 30 differs from the default of 78, so a refused call that still restored defaults would
    // show.
    ASSERT_TRUE(instance->SetParameter(ParamSensitivityPercent, 30));
    const zvk::EngineCore& core = *instance->InspectWorkspace()->core;
    const std::int32_t lagCount = core.lagCount;

    EXPECT_FALSE(instance->Initialize(48000, r.channels, r.streamInfo, true))
        << r.channels << " channels, streamInfo " << r.streamInfo;
    // A refusal does withdraw the initialised state, although the engine configuration and the
    // settings stay.
    EXPECT_FALSE(instance->IsInitialized());
    EXPECT_EQ(core.lagCount, lagCount);  // still configured for 8000 Hz
    EXPECT_EQ(Read(*instance, ParamSensitivityPercent), 30);
  }
}

// Acceptance and readiness are separate: the call succeeds and configures the engine for its rate,
// yet IsInitialized stays false without channels.
TEST(InitializeTest, ZeroChannelsIsAcceptedButDoesNotCountAsInitialised) {
  auto instance = MakeInstance();
  EXPECT_TRUE(instance->Initialize(44100, 0, 1, false));
  EXPECT_FALSE(instance->IsInitialized());
  EXPECT_EQ(instance->InspectWorkspace()->core->lagCount, 9);  // configured for 44100 Hz
  EXPECT_EQ(Read(*instance, ParamSensitivityPercent), 78);
}

TEST(InitializeTest, ReturnsEngineControlsToDefaultsButKeepsInstanceSettings) {
  auto instance = MakeInstance();
  ASSERT_TRUE(instance->Initialize(48000, 2, 1, false));
  ASSERT_TRUE(instance->SetParameter(ParamLimiterEnable, 0));
  ASSERT_TRUE(instance->SetParameter(ParamMixOffsetPercent, 40));
  // 30 dB is stored as 24 dB in the engine and 6 dB in the instance. Initialisation resets only
  // the engine's part, so the read-back falls to 0 + 6 = 6.
  ASSERT_TRUE(instance->SetParameter(ParamReferenceGainDb, 30));

  // The first pass resets the changed controls. The second starts from what that pass left and
  // shows that asking for defaults does not clear the instance's 6 dB either.
  for (const bool restoreDefaults : {false, true}) {
    ASSERT_TRUE(instance->Initialize(16000, 2, 1, restoreDefaults));
    EXPECT_EQ(Read(*instance, ParamLimiterEnable), 1);
    EXPECT_EQ(Read(*instance, ParamMixOffsetPercent), 0);
    // The engine level is back at 0 dB; the 6 dB held by the instance stay.
    EXPECT_EQ(Read(*instance, ParamReferenceGainDb), 6);
    EXPECT_EQ(instance->InspectWorkspace()->core->detector.level, 1.0f);
  }
}

}  // namespace
