// Creating and destroying instances through the exports: every construction
// failure reaches the caller unchanged and leaves nothing behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <string>

#include "interface/exports.h"
#include "platform/atl_exception.h"
#include "platform/critical_section.h"
#include "platform/process_heap.h"
#include "platform/runtime_heap.h"
#include "tests/host/counting_new.h"

namespace {

namespace platform = zvk::platform;

// Everything an instance holds, counted where it comes from.
struct Holdings {
  // The default initializers read the four live counters when a Holdings is built without values,
  // so `const Holdings before;` is a snapshot and `Holdings()` takes a fresh one. Holdings{2, 2,
  // 1, 1} names every field and reads no counter.
  long objects = counting_new::LiveBlocks();                // general-purpose allocator
  long records = platform::LiveRuntimeBlocksForTesting();   // run-time heap
  long queueBlocks = platform::LiveHeapBlocksForTesting();  // process heap
  long locks = platform::LiveLocksForTesting();

  // Copying *this keeps the numbers already taken; the initializers above do not run again.
  Holdings Minus(const Holdings& before) const {
    Holdings d = *this;
    d.objects -= before.objects;
    d.records -= before.records;
    d.queueBlocks -= before.queueBlocks;
    d.locks -= before.locks;
    return d;
  }
  bool operator==(const Holdings&) const = default;
};

// Lets gtest print which counter is off when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Holdings& h) {
  return out << "{objects " << h.objects << ", records " << h.records << ", queue blocks "
             << h.queueBlocks << ", locks " << h.locks << "}";
}

// Disarms all four injectors: a negative count for the three allocators, status 0 for the lock.
void ClearFailures() {
  counting_new::FailAfter(-1);
  platform::SetRuntimeFailureAfterForTesting(-1);
  platform::SetHeapFailureAfterForTesting(-1);
  platform::SetLockInitFailureForTesting(0);
}

TEST(ConstructionTest, InstanceHoldsItsPartsUntilDestroyed) {
  const Holdings before;
  IZVKTechWrapper* instance = ZVKCreateTechInstance();
  ASSERT_NE(instance, nullptr);
  // The object and its workspace; the core and rate records; the queue's
  // sentinel; the lock.
  EXPECT_EQ(Holdings().Minus(before), (Holdings{2, 2, 1, 1}));
  ZVKDestroyTechInstance(instance);
  EXPECT_EQ(Holdings().Minus(before), (Holdings{0, 0, 0, 0}));
  ZVKDestroyTechInstance(nullptr);
  EXPECT_EQ(Holdings().Minus(before), (Holdings{0, 0, 0, 0}));
}

TEST(ConstructionTest, DestroyingAnOwnerTearsDownItsCompanion) {
  const Holdings before;
  IZVKTechWrapper* single = ZVKCreateTechInstance();
  // Measured rather than written out, so this test follows a change in what one instance holds.
  // The first instance is gone before the owner is made, so `before` still serves as the baseline.
  const Holdings one = Holdings().Minus(before);
  ZVKDestroyTechInstance(single);

  IZVKTechWrapper* owner = ZVKCreateTechInstance();
  ASSERT_TRUE(owner->SetParameter(16, 1));  // independent channels: makes the companion
  const Holdings two = Holdings().Minus(before);
  // A companion costs as much as its owner: with {2, 2, 1, 1} for one instance, the pair must hold
  // {4, 4, 2, 2}.
  EXPECT_EQ(two, (Holdings{2 * one.objects, 2 * one.records, 2 * one.queueBlocks, 2 * one.locks}));
  ZVKDestroyTechInstance(owner);
  EXPECT_EQ(Holdings().Minus(before), (Holdings{0, 0, 0, 0}));
}

// One construction step made to fail. inject arms exactly one injector, and its count picks the
// step: FailAfter(0) stops the first operator new, the object, while FailAfter(1) lets that
// through and stops the workspace.
struct FailureCase {
  const char* name;
  std::function<void()> inject;
  bool lockFailure;  // CAtlException instead of std::bad_alloc
};

// gtest finds this by overload and shows the case name instead of the struct's raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// In construction order.
const FailureCase kFailureCases[] = {
    {"Object", [] { counting_new::FailAfter(0); }, false},
    {"Lock", [] { platform::SetLockInitFailureForTesting(platform::kStatusOutOfMemory); }, true},
    {"QueueSentinel", [] { platform::SetHeapFailureAfterForTesting(0); }, false},
    {"Workspace", [] { counting_new::FailAfter(1); }, false},
    {"CoreRecord", [] { platform::SetRuntimeFailureAfterForTesting(0); }, false},
    {"RateRecord", [] { platform::SetRuntimeFailureAfterForTesting(1); }, false},
};

class ConstructionFailureTest : public ::testing::TestWithParam<FailureCase> {
 protected:
  // Also runs when the test body ends early, so an armed failure cannot spill into the next test.
  void TearDown() override { ClearFailures(); }
};

TEST_P(ConstructionFailureTest, ReachesTheCallerAndLeavesNothing) {
  const Holdings before;
  IZVKTechWrapper* instance = nullptr;
  // Plain values: a string here would itself count as a live object.
  bool badAlloc = false;
  std::uint32_t atlCode = 0;
  // Armed last, because any allocation between here and the create call would use up the count and
  // move the failure to another step.
  GetParam().inject();
  try {
    instance = ZVKCreateTechInstance();
  } catch (const CAtlException& failure) {
    atlCode = static_cast<std::uint32_t>(failure.m_hr);
  } catch (const std::bad_alloc&) {
    badAlloc = true;
  }
  // Must come before the expectations, as gtest may allocate while it reports and would meet the
  // failure still armed.
  ClearFailures();
  EXPECT_EQ(instance, nullptr);
  EXPECT_EQ(badAlloc, !GetParam().lockFailure);
  // m_hr is signed, hence the cast above to compare it with an unsigned constant. Cases without a
  // lock failure leave atlCode at 0, which shows that no CAtlException was caught.
  EXPECT_EQ(atlCode, GetParam().lockFailure ? 0x8007000Eu : 0u);
  EXPECT_EQ(Holdings().Minus(before), (Holdings{0, 0, 0, 0}));
}

// The case name becomes the test's suffix, as in .../QueueSentinel, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ConstructionFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
