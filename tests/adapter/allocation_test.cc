// Steady-state processing allocates nothing, and a failing allocation of
// the companion leaves the instance consistent. The binary counts every
// allocation through tests/support/counting_allocator.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

#include "interface/parameter_table.h"
#include "tests/adapter/adapter_test_support.h"
#include "tests/support/counting_allocator.h"

namespace {

using adapter_test::MakeInstance;

struct Mode {
  const char* name;
  std::uint32_t channels;
  bool planar;
  bool independent;
};

constexpr Mode kModes[] = {
    {"mono", 1, false, false},
    {"linked", 2, false, false},
    {"independent", 2, false, true},
    {"planar linked", 2, true, false},
    {"planar independent", 2, true, true},
};

TEST(AllocationTest, RepeatedCallsWithTheSameFrameCountAllocateNothing) {
  for (const std::uint32_t rate : adapter_test::kRates) {
    for (const Mode& mode : kModes) {
      auto instance = MakeInstance();
      ASSERT_TRUE(instance->Initialize(rate, mode.channels, 1, false));
      ASSERT_TRUE(instance->SetParameter(ParamPlanarInput, mode.planar ? 1 : 0));
      ASSERT_TRUE(instance->SetParameter(ParamIndependentChannels, mode.independent ? 1 : 0));
      ASSERT_TRUE(instance->SetParameter(ParamReferenceGainDb, 30));
      const std::uint32_t frames = 300;
      const std::vector<float> stream = adapter_test::MakeStream(mode.channels, rate, frames);
      std::vector<float> input = stream;
      std::vector<float> output(stream.size());
      ASSERT_TRUE(instance->Process(input.data(), frames, output.data()));  // may size the buffer

      const long before = zvk_test::AllocationCount();
      for (int call = 0; call < 20; ++call) {
        input = stream;  // same size: the assignment reuses the storage
        // Separate buffers, then the same buffer as input and output.
        float* target = call % 2 == 0 ? output.data() : input.data();
        ASSERT_TRUE(instance->Process(input.data(), frames, target));
      }
      EXPECT_EQ(zvk_test::AllocationCount() - before, 0) << rate << " Hz, " << mode.name;
    }
  }
}

TEST(AllocationTest, PlanarBufferGrowsOnlyWhenACallNeedsMoreThanItHolds) {
  auto instance = MakeInstance();
  ASSERT_TRUE(instance->Initialize(48000, 2, 1, false));
  std::vector<float> input(2 * 512, 0.1f);
  std::vector<float> output(2 * 512);
  ASSERT_TRUE(instance->Process(input.data(), 256, output.data()));

  long before = zvk_test::AllocationCount();
  ASSERT_TRUE(instance->Process(input.data(), 512, output.data()));
  EXPECT_GT(zvk_test::AllocationCount() - before, 0);  // the counter sees the growth

  before = zvk_test::AllocationCount();
  ASSERT_TRUE(instance->Process(input.data(), 100, output.data()));
  ASSERT_TRUE(instance->Process(input.data(), 512, output.data()));
  EXPECT_EQ(zvk_test::AllocationCount() - before, 0);  // within the storage already held
}

TEST(AllocationTest, FailedCompanionConstructionLeavesChannelsLinked) {
  auto instance = MakeInstance();
  ASSERT_TRUE(instance->Initialize(48000, 2, 1, false));
  zvk_test::FailOperatorNewAfter(0);
  EXPECT_THROW(instance->SetParameter(ParamIndependentChannels, 1), std::bad_alloc);
  zvk_test::FailOperatorNewAfter(-1);
  EXPECT_EQ(instance->InspectCompanion(), nullptr);

  // Still linked: both output channels carry the processed channel 1.
  std::vector<float> input = adapter_test::MakeStream(2, 48000, 256);
  std::vector<float> output(input.size());
  ASSERT_TRUE(instance->Process(input.data(), 256, output.data()));
  EXPECT_EQ(adapter_test::Channel(output, 2, 0), adapter_test::Channel(output, 2, 1));

  // The lock was released on the way out, and a later attempt succeeds.
  EXPECT_TRUE(instance->SetParameter(ParamIndependentChannels, 1));
  EXPECT_NE(instance->InspectCompanion(), nullptr);
}

}  // namespace
