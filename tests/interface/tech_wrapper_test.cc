// The base class: initialisation bookkeeping, forwarding to the hooks,
// construction failures and the slot-0 destructor.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "platform/critical_section.h"
#include "platform/process_heap.h"
#include "tests/interface/recording_wrapper.h"

namespace {

using zvk::platform::LiveHeapBlocksForTesting;
using zvk::platform::LiveLocksForTesting;

// Drives the wrapper base class through RecordingWrapper and compares the transcript its hooks
// leave with the expected calls. The table-driven test covers what Initialize records, and the
// single tests cover forwarding, deletion, destruction and failed construction. Leaks are found by
// reading the live lock and heap block counters before and after an object's life. Injected
// failures are process-wide settings, so each test that sets one switches it off again before it
// ends.
struct InitializeCase {
  const char* name;
  std::uint32_t channels;
  std::uint32_t info;
  bool hookResult;
  // Can be false although hookResult is true, when channels times info comes out as 0.
  bool initialised;
};

// The recorded product is 32-bit unsigned and may wrap to 0.
void PrintTo(const InitializeCase& c, std::ostream* out) { *out << c.name; }

// The product is taken modulo 2^32: 65536 * 65536 gives 0 and counts as not initialised, while 3 *
// 0x55555556 is 0x100000002, which leaves 2 and counts as initialised.
const InitializeCase kInitializeCases[] = {
    {"Accepted", 2, 1, true, true},
    {"Refused", 2, 1, false, false},
    {"NoChannels", 0, 1, true, false},
    {"NoStreamInfo", 2, 0, true, false},
    {"ProductWrapsToZero", 65536, 65536, true, false},
    {"ProductWrapsToNonZero", 3, 0x55555556u, true, true},
};

class InitializeTest : public ::testing::TestWithParam<InitializeCase> {};

TEST_P(InitializeTest, RecordsOnlyWhatTheHookAccepted) {
  const InitializeCase& c = GetParam();
  // The second pass starts from an accepted 8000 Hz set-up, so a refused call must also clear the
  // earlier state.
  for (bool initialisedBefore : {false, true}) {
    SCOPED_TRACE(initialisedBefore);
    RecordingWrapper wrapper;
    if (initialisedBefore) {
      ASSERT_TRUE(wrapper.Initialize(8000, 1, 1, false));
    }
    wrapper.transcript().clear();
    wrapper.initializeResult = c.hookResult;
    // The caller gets the hook's own answer, even where a zero product leaves the instance
    // uninitialised.
    EXPECT_EQ(wrapper.Initialize(44100, c.channels, c.info, true), c.hookResult);
    EXPECT_EQ(wrapper.IsInitialized(), c.initialised);
    // The hook gets the arguments unchanged and already sees the instance
    // as not initialised.
    EXPECT_EQ(wrapper.transcript(),
              (RecordingWrapper::Transcript{"DoInitialize 44100 " + std::to_string(c.channels) +
                                            " " + std::to_string(c.info) + " 1"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, InitializeTest, ::testing::ValuesIn(kInitializeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TechWrapperTest, FreshInstanceIsNotInitialised) {
  RecordingWrapper wrapper;
  EXPECT_FALSE(wrapper.IsInitialized());
}

TEST(TechWrapperTest, OperationsForwardTheirArgumentsUnchanged) {
  RecordingWrapper wrapper;
  float input[4] = {};
  float output[4] = {};
  EXPECT_TRUE(wrapper.Process(input, 3, output));
  // Formatted with the same %p conversions as the hook, so the pointers compare as text.
  char expected[96];
  std::snprintf(expected, sizeof expected, "DoProcess %p 3 %p", static_cast<void*>(input),
                static_cast<void*>(output));

  std::int32_t value = 0;
  EXPECT_TRUE(wrapper.SetParameter(4, -9));
  EXPECT_TRUE(wrapper.GetParameter(4, &value));
  EXPECT_EQ(value, -9);
  // 17 is just above the default highestId of 16; the hook refuses it before writing, so value
  // keeps -9.
  EXPECT_FALSE(wrapper.GetParameter(17, &value));
  EXPECT_EQ(value, -9);

  // Data hooks of the base refuse everything and touch nothing.
  std::uint8_t block[4] = {1, 2, 3, 4};
  EXPECT_FALSE(wrapper.SetParameterData(4, block, 4));
  EXPECT_FALSE(wrapper.GetParameterData(4, block, sizeof block));
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(block[3], 4);
  wrapper.ReservedHook1();
  wrapper.ReservedHook2();

  // The Get calls and reserved hooks add no lines. The data set is recorded by the override before
  // the base refuses it.
  EXPECT_EQ(wrapper.transcript(), (RecordingWrapper::Transcript{expected, "DoSetParameter 4 -9",
                                                                "DoSetParameterData 4 [1 2 3 4]"}));
}

// Flag 0 only runs the destructor, as an object in a stack buffer needs; flag 1 also frees the
// memory. The transcript lives outside both objects, so it can be read after they are gone.
TEST(TechWrapperTest, DeleteInstanceReleasesMemoryOnlyWithFlagBitZero) {
  RecordingWrapper::Transcript transcript;
  alignas(RecordingWrapper) unsigned char storage[sizeof(RecordingWrapper)];
  IZVKTechWrapper* placed = new (storage) RecordingWrapper(&transcript);
  EXPECT_EQ(placed->DeleteInstance(0), static_cast<void*>(storage));
  EXPECT_EQ(transcript, (RecordingWrapper::Transcript{"destroyed"}));

  IZVKTechWrapper* allocated = new RecordingWrapper(&transcript);
  // Saved first, because the pointer must not be used once the object is freed.
  void* const address = allocated;
  EXPECT_EQ(allocated->DeleteInstance(1), address);
  EXPECT_EQ(transcript, (RecordingWrapper::Transcript{"destroyed", "destroyed"}));
}

TEST(TechWrapperTest, DestructionReleasesLockAndQueue) {
  const long locks = LiveLocksForTesting();
  const long blocks = LiveHeapBlocksForTesting();
  {
    RecordingWrapper wrapper;
    EXPECT_EQ(LiveLocksForTesting(), locks + 1);
    EXPECT_EQ(LiveHeapBlocksForTesting(), blocks + 1);  // the sentinel
    // Deferred mode keeps the set in the queue, so the destructor has a record to free besides the
    // sentinel.
    wrapper.SetDeferredParameters(true);
    wrapper.SetParameter(1, 1);
    EXPECT_GT(LiveHeapBlocksForTesting(), blocks + 1);
  }
  EXPECT_EQ(LiveLocksForTesting(), locks);
  EXPECT_EQ(LiveHeapBlocksForTesting(), blocks);
}

// The constructor must report a failed lock by exception and leave both counters where they were.
TEST(TechWrapperTest, LockInitFailureThrowsItsStatusAndBuildsNothing) {
  const long locks = LiveLocksForTesting();
  const long blocks = LiveHeapBlocksForTesting();
  zvk::platform::SetLockInitFailureForTesting(zvk::platform::kStatusOutOfMemory);
  try {
    RecordingWrapper wrapper;
    ADD_FAILURE() << "constructed without a lock";
  } catch (const CAtlException& failure) {
    // HRESULT is signed, so the code is compared as unsigned.
    EXPECT_EQ(static_cast<std::uint32_t>(failure.m_hr), 0x8007000Eu);
  }
  zvk::platform::SetLockInitFailureForTesting(0);
  EXPECT_EQ(LiveLocksForTesting(), locks);
  EXPECT_EQ(LiveHeapBlocksForTesting(), blocks);
}

// With 0 allocations allowed, the sentinel fails after the lock exists. The destructor of a
// half-built object does not run, so unwinding the constructor has to release the lock.
TEST(TechWrapperTest, SentinelFailureReleasesTheLock) {
  const long locks = LiveLocksForTesting();
  zvk::platform::SetHeapFailureAfterForTesting(0);
  EXPECT_THROW(RecordingWrapper wrapper, std::bad_alloc);
  zvk::platform::SetHeapFailureAfterForTesting(-1);
  EXPECT_EQ(LiveLocksForTesting(), locks);
}

}  // namespace
