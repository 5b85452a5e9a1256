// Parameter map: conversions both ways, the split of the reference gain,
// the write-only instance switches and read-backs of an unconfigured engine.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "interface/parameter_table.h"
#include "tests/adapter/adapter_test_support.h"

namespace {

using adapter_test::Instance;
using adapter_test::MakeInstance;
using adapter_test::Read;

// Checks the conversion between the host's integer parameters and the linear values held by the
// engine, in both directions. The tests set a value through the instance, then either read it back
// or look at the engine field itself. Reading back need not return what was set, since values are
// clamped, truncated or, for the reference gain, split between engine and instance. This constant
// is the read-back of a gain whose linear level is 0, which has no finite value in decibels.
constexpr std::int32_t kMostNegative = std::numeric_limits<std::int32_t>::min();

class ParameterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(instance->Initialize(48000, 2, 1, false)); }
  const zvk::EngineCore& core() const { return *instance->InspectWorkspace()->core; }

  Instance instance = MakeInstance();
};

struct SetReadCase {
  std::uint32_t id;
  std::int32_t set;
  std::int32_t readBack;
};

TEST_F(ParameterTest, ConvertedValuesReadBackAsTheMapDefines) {
  const SetReadCase cases[] = {
      // Decibels: at most 0 dB; truncation toward zero may land one step nearer zero.
      {ParamInputGainDb, 6, 0},
      {ParamInputGainDb, 0, 0},
      {ParamInputGainDb, -3, -3},
      {ParamInputGainDb, -4, -3},
      {ParamPostGainDb, -20, -20},
      {ParamBypassGainDb, -100, -100},
      {ParamBypassGainDb, -1000, kMostNegative},  // underflows to a level of 0
      // Percent: clamped to 0..100.
      {ParamSensitivityPercent, 50, 50},
      {ParamFixedMixPercent, -5, 0},
      {ParamCeilingPercent, 100, 100},
      {ParamMixOffsetPercent, 250, 100},
      // Divisor: clamped to 1..100.
      {ParamReferenceDivisor, 0, 1},
      {ParamReferenceDivisor, -7, 1},
      {ParamReferenceDivisor, 37, 37},
      {ParamReferenceDivisor, 250, 100},
      // Reference gain: up to 24 dB in the engine, the rest in the instance,
      // each part truncated on its own (1 dB of instance gain reads 0.999...).
      {ParamReferenceGainDb, 24, 24},
      {ParamReferenceGainDb, 25, 24},
      {ParamReferenceGainDb, 30, 30},
      {ParamReferenceGainDb, 20, 20},
      {ParamReferenceGainDb, -1000, kMostNegative},
      // Read-backs where a C run-time's log10f or log10 is a unit in the last
      // place off and the truncation turns it into a step: 10^0.3 rounds to a
      // float below it, whose exact log10f reads 5.9999996; the double nearest
      // 10^0.25 has a log10 that rounds to 0.25 exactly, 5 dB of instance gain.
      {ParamReferenceGainDb, 6, 5},
      {ParamReferenceGainDb, 29, 29},
      {ParamInputGainDb, -798, -797},
      {ParamBypassGainDb, -818, -817},
      // Switches: any non-zero value is on.
      {ParamEngineEnable, 0, 0},
      {ParamEngineEnable, 7, 1},
      {ParamExtraBandEnable, -1, 1},
      {ParamLimiterEnable, kMostNegative, 1},
      {ParamDetectorEnable, 0, 0},
      {ParamReferenceAnalysisEnable, 2, 1},
      {ParamPrimaryAnalysisEnable, 0, 0},
  };
  for (const SetReadCase& c : cases) {
    ASSERT_TRUE(instance->SetParameter(c.id, c.set)) << "id " << c.id;
    EXPECT_EQ(Read(*instance, c.id), c.readBack) << "id " << c.id << " set " << c.set;
  }
}

TEST_F(ParameterTest, StoresTheLinearValuesTheEngineExpects) {
  ASSERT_TRUE(instance->SetParameter(ParamSensitivityPercent, 50));
  EXPECT_EQ(core().detector.sensitivity, 0.501f);
  ASSERT_TRUE(instance->SetParameter(ParamReferenceDivisor, 0));
  EXPECT_EQ(core().referenceDivisor, 1.01f);
  ASSERT_TRUE(instance->SetParameter(ParamReferenceDivisor, 250));
  EXPECT_EQ(core().referenceDivisor, 100.01f);
  ASSERT_TRUE(instance->SetParameter(ParamInputGainDb, 6));
  EXPECT_EQ(core().inputGain, 1.0f);
  ASSERT_TRUE(instance->SetParameter(ParamPostGainDb, -6));
  EXPECT_EQ(core().postGain, 0.501187205f);
  ASSERT_TRUE(instance->SetParameter(ParamReferenceGainDb, 30));
  EXPECT_EQ(core().detector.level, 15.848932f);
  ASSERT_TRUE(instance->SetParameter(ParamReferenceGainDb, 25));
  // The same level as for 30 dB: the engine stops at 24 dB, and what lies above is held by the
  // instance.
  EXPECT_EQ(core().detector.level, 15.848932f);
}

TEST_F(ParameterTest, EveryInRangeValueReadsBackUnchanged) {
  for (const std::uint32_t id : {ParamFixedMixPercent, ParamSensitivityPercent, ParamCeilingPercent,
                                 ParamMixOffsetPercent}) {
    for (std::int32_t v = 0; v <= 100; ++v) {
      ASSERT_TRUE(instance->SetParameter(id, v));
      EXPECT_EQ(Read(*instance, id), v) << "id " << id;
    }
  }
  for (std::int32_t v = 1; v <= 100; ++v) {
    ASSERT_TRUE(instance->SetParameter(ParamReferenceDivisor, v));
    EXPECT_EQ(Read(*instance, ParamReferenceDivisor), v);
  }
}

TEST_F(ParameterTest, DefaultsAfterInitialisation) {
  // Indexed by parameter id. Ids 15 and 16 have no entry because they can't be read.
  const std::int32_t defaults[15] = {1, 0, 0, 0, 0, 1, 100, 1, 78, 88, 0, 0, 1, 1, 1};
  for (std::uint32_t id = 0; id < 15; ++id) EXPECT_EQ(Read(*instance, id), defaults[id]) << id;
}

TEST_F(ParameterTest, UnknownAndWriteOnlyIdsAreRefusedWithoutSideEffects) {
  EXPECT_FALSE(instance->SetParameter(17, 1));
  EXPECT_FALSE(instance->SetParameter(static_cast<std::uint32_t>(-1), 1));
  EXPECT_FALSE(instance->SetParameter(0x8000000Bu, 30));  // not id 11 in disguise
  EXPECT_EQ(Read(*instance, ParamReferenceGainDb), 0);
  // None of the refused sets may have switched on independent channels, which would have created a
  // companion.
  EXPECT_EQ(instance->InspectCompanion(), nullptr);

  for (const std::uint32_t id : {15u, 16u, 17u, 0xFFFFFFFFu}) {
    // A marker value: a refused read must leave the caller's variable alone.
    std::int32_t value = 1234;
    EXPECT_FALSE(instance->GetParameter(id, &value)) << id;
    EXPECT_EQ(value, 1234) << id;
  }
  // An id that refuses to be read can still be set.
  EXPECT_TRUE(instance->SetParameter(ParamPlanarInput, 1));
}

TEST(ParameterBeforeInitializeTest, ZeroEngineReadsBackAsZeroOrMinusInfinity) {
  auto instance = MakeInstance();
  for (const std::uint32_t id : {0u, 4u, 5u, 7u, 12u, 13u, 6u, 8u, 9u, 10u, 14u}) {
    EXPECT_EQ(Read(*instance, id), 0) << id;
  }
  for (const std::uint32_t id : {1u, 2u, 3u, 11u})
    EXPECT_EQ(Read(*instance, id), kMostNegative) << id;

  // Sets are stored, without a rate to derive anything from.
  ASSERT_TRUE(instance->SetParameter(ParamSensitivityPercent, 50));
  EXPECT_EQ(Read(*instance, ParamSensitivityPercent), 50);
  ASSERT_TRUE(instance->SetParameter(ParamReferenceGainDb, 30));
  EXPECT_EQ(Read(*instance, ParamReferenceGainDb), 30);
}

}  // namespace
