// zvktech.dll as a Windows host uses it: loaded with LoadLibraryW, the two
// exports resolved by name and by ordinal, every instance call made through
// the slot table by position. The module's imports are hooked to count and
// fail its allocations and locks.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/atl_exception.h"
#include "tests/support/host_arithmetic_mode.h"
#include "tests/windows/import_probe.h"
#include "tests/windows/slot_table.h"

namespace {

std::wstring ModulePathBesideThisProgram() {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), MAX_PATH);
  path.resize(length);
  path.erase(path.find_last_of(L"\\/") + 1);
  return path + L"zvktech.dll";
}

// Loaded once for the whole program, like a host that keeps the module.
struct LoadedModule {
  // The members stay null when loading or a lookup fails; SetUp checks each before a test uses
  // them.
  HMODULE handle = nullptr;
  CreateTechInstanceFn create = nullptr;
  DestroyTechInstanceFn destroy = nullptr;
};

const LoadedModule& Module() {
  // The initialiser of a local static runs once, on the first call, and the module is not unloaded
  // afterwards.
  static const LoadedModule module = [] {
    LoadedModule loaded;
    loaded.handle = LoadLibraryW(ModulePathBesideThisProgram().c_str());
    if (loaded.handle != nullptr) {
      loaded.create = reinterpret_cast<CreateTechInstanceFn>(
          reinterpret_cast<void*>(GetProcAddress(loaded.handle, "ZVKCreateTechInstance")));
      loaded.destroy = reinterpret_cast<DestroyTechInstanceFn>(
          reinterpret_cast<void*>(GetProcAddress(loaded.handle, "ZVKDestroyTechInstance")));
    }
    if (loaded.create != nullptr) {
      // The first exception a module throws on a thread sets up the
      // run-time's per-thread exception state, which stays for the life of
      // the thread. Throw one now, so that the counts see only the module.
      ImportProbe warmUp(loaded.handle);
      // Failing the lock makes the creation below throw, so no instance comes out of it to be
      // destroyed. This probe ends with the block, before a test installs its own.
      warmUp.FailLockInit(true);
      try {
        loaded.create();
      } catch (...) {
      }
    }
    return loaded;
  }();
  return module;
}

void* ProcByOrdinal(WORD ordinal) {
  // GetProcAddress takes an ordinal in place of a name when the pointer's value fits in its low 16
  // bits.
  return reinterpret_cast<void*>(
      GetProcAddress(Module().handle, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal))));
}

// The same seed gives the same samples. The noise term lies between -0.5 and 0.5 before scaling,
// so the sum stays within about 0.4 + 0.1 = 0.5. The index counts samples, not frames, so in a
// stereo buffer the two channels take alternate points of the sine.
std::vector<float> TestSignal(std::size_t samples, std::uint32_t seed) {
  std::vector<float> signal(samples);
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < samples; ++i) {
    state = state * 1664525u + 1013904223u;
    const float noise = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    signal[i] = 0.4f * std::sin(0.031f * static_cast<float>(i)) + 0.2f * noise;
  }
  return signal;
}

// Gives each test its own probe on the loaded module and keeps a list of the instances it made.
// After the body the instances are destroyed and the probe's counts must be back at zero, so each
// test also checks for leaks.
class DllHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Module().handle, nullptr) << "LoadLibraryW failed: " << GetLastError();
    ASSERT_NE(Module().create, nullptr);
    ASSERT_NE(Module().destroy, nullptr);
    // The probe is installed before the test creates anything, so allocations and releases are
    // counted as pairs.
    probe_ = std::make_unique<ImportProbe>(Module().handle);
    ASSERT_TRUE(probe_->complete())
        << "the module imports its heap or lock calls under other names";
  }

  void TearDown() override {
    // The order matters: instances go first, then the counts are checked, then the probe is
    // dropped. The null check covers a SetUp that failed before making the probe, since TearDown
    // runs even then.
    for (TechInstance* instance : instances_) Module().destroy(instance);
    instances_.clear();
    if (probe_ != nullptr) ExpectNothingLeft();
    probe_.reset();
  }

  TechInstance* Create() {
    TechInstance* instance = Module().create();
    // Recording the instance lets TearDown release it when an ASSERT leaves the test early. A
    // creation that throws records nothing.
    if (instance != nullptr) instances_.push_back(instance);
    return instance;
  }

  void Destroy(TechInstance* instance) {
    // The instance leaves the list first, so TearDown does not destroy it a second time.
    std::erase(instances_, instance);
    Module().destroy(instance);
  }

  void ExpectNothingLeft() {
    // The first three counts are balances that return to zero once everything is released; the
    // last counts calls that should not happen at all.
    const ImportCounts counts = probe_->counts();
    EXPECT_EQ(counts.heapBlocks, 0) << "process-heap blocks left";
    EXPECT_EQ(counts.runtimeBlocks, 0) << "run-time heap blocks left";
    EXPECT_EQ(counts.locks, 0) << "critical sections left";
    EXPECT_EQ(counts.otherHeapCalls, 0) << "heap calls off the process heap or with flags";
  }

  static std::int32_t Read(TechInstance* instance, std::uint32_t id) {
    // An arbitrary start value, returned as it is if the call refuses the id and writes nothing.
    std::int32_t value = 12345;
    EXPECT_TRUE(instance->slots->getParameter(instance, id, &value)) << "id " << id;
    return value;
  }

  std::unique_ptr<ImportProbe> probe_;
  std::vector<TechInstance*> instances_;
};

TEST_F(DllHost, ExportsResolveByNameAndByOrdinal) {
  EXPECT_EQ(ProcByOrdinal(1), reinterpret_cast<void*>(Module().create));
  EXPECT_EQ(ProcByOrdinal(2), reinterpret_cast<void*>(Module().destroy));
  // Ordinal 3 and the entry point must not resolve, which shows the checked exports are not joined
  // by these.
  EXPECT_EQ(ProcByOrdinal(3), nullptr);
  EXPECT_EQ(GetProcAddress(Module().handle, "DllMain"), nullptr);
}

TEST_F(DllHost, InstancesAreIndependentAndReleaseEverything) {
  TechInstance* first = Create();
  TechInstance* second = Create();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  // Live instances must show up in the counts, otherwise the zeros expected at the end would prove
  // nothing.
  EXPECT_NE(probe_->counts().locks, 0);
  EXPECT_NE(probe_->counts().heapBlocks, 0) << "the queue sentinel lives on the process heap";

  for (TechInstance* instance : {first, second}) {
    EXPECT_FALSE(instance->slots->isInitialized(instance));
    ASSERT_TRUE(instance->slots->initialize(instance, 48000, 2, 1, true));
  }
  ASSERT_TRUE(first->slots->setParameter(first, 8, 50));
  // Deferral is switched on for the first instance alone, after id 8 was set directly. So 50 is
  // visible at once, while the later set of id 9 stays in the queue.
  first->slots->setDeferredParameters(first, true);
  ASSERT_TRUE(first->slots->setParameter(first, 9, 10));
  EXPECT_EQ(Read(first, 8), 50);
  // The second instance still shows 78, the value id 8 has when nothing was set.
  EXPECT_EQ(Read(second, 8), 78);
  second->slots->applyDeferredParameters(second);
  EXPECT_EQ(Read(second, 9), 88) << "the first instance's queue reached the second";

  // Destroying a null pointer has to be accepted without effect.
  Module().destroy(nullptr);
  Destroy(first);  // with a set still queued: discarded, its blocks released
  Destroy(second);
  ExpectNothingLeft();

  // Slot 0 is the one destructor slot: with bit 0 set it also frees.
  TechInstance* third = Module().create();
  ASSERT_NE(third, nullptr);
  // This instance was made without the fixture's Create because the slot call frees it; in the
  // list it would be destroyed again by TearDown. The returned address is compared but not
  // dereferenced.
  EXPECT_EQ(third->slots->deleteInstance(third, 1), static_cast<void*>(third));
  ExpectNothingLeft();
}

TEST_F(DllHost, InitializeRecordsOnlyAcceptedFormats) {
  TechInstance* instance = Create();
  ASSERT_NE(instance, nullptr);
  const TechSlots& slots = *instance->slots;
  struct Case {
    std::uint32_t rate, channels, streamInfo;
    bool accepted, initialised;
  };
  // The cases run in order on one instance, so each starts from the state the previous one left.
  // The refused 3-channel format follows an accepted one and must clear the initialised state.
  // Zero channels are the odd case: the call reports success, yet the instance does not count as
  // initialised.
  const Case cases[] = {
      {48000, 2, 1, true, true},   {44100, 3, 1, false, false}, {44100, 1, 7, true, true},
      {16000, 1, 0, false, false}, {8000, 0, 1, true, false},   {4294967295u, 1, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.streamInfo);
    EXPECT_EQ(slots.initialize(instance, c.rate, c.channels, c.streamInfo, true), c.accepted);
    EXPECT_EQ(slots.isInitialized(instance), c.initialised);
  }
}

TEST_F(DllHost, ParametersReadBackThroughTheSlots) {
  TechInstance* instance = Create();
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(instance->slots->initialize(instance, 48000, 1, 1, true));
  struct Case {
    std::uint32_t id;
    std::int32_t value, readBack;
  };
  // Decibel read-back goes through the run-time's single-precision log10f.
  const Case cases[] = {
      {8, 50, 50},         {14, 0, 1},   {14, 250, 100}, {1, 6, 0},  {1, -4, -3},
      {3, -1000, INT_MIN}, {11, 30, 30}, {11, 20, 20},   {6, -5, 0}, {9, 100, 100},
      {0, 7, 1},           {0, 0, 0},    {2, -20, -20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id << " set " << c.value);
    ASSERT_TRUE(instance->slots->setParameter(instance, c.id, c.value));
    EXPECT_EQ(Read(instance, c.id), c.readBack);
  }

  std::int32_t untouched = 777;
  EXPECT_FALSE(instance->slots->setParameter(instance, 17, 1));
  EXPECT_FALSE(instance->slots->setParameter(instance, 0xFFFFFFFFu, 1));
  EXPECT_FALSE(instance->slots->getParameter(instance, 15, &untouched));
  EXPECT_FALSE(instance->slots->getParameter(instance, 16, &untouched));
  EXPECT_EQ(untouched, 777);

  const std::uint8_t bytes[4] = {1, 2, 3, 4};
  std::uint8_t out[4] = {};
  EXPECT_FALSE(instance->slots->setParameterData(instance, 8, bytes, sizeof bytes));
  EXPECT_FALSE(instance->slots->getParameterData(instance, 8, out, sizeof out));
  EXPECT_EQ(Read(instance, 8), 50);
}

// A null out-pointer is refused, nothing written (an access violation
// otherwise), by every slot that writes through one, for every id.
TEST_F(DllHost, NullOutPointersAreRefused) {
  TechInstance* instance = Create();
  ASSERT_NE(instance, nullptr);
  const TechSlots& slots = *instance->slots;
  ASSERT_TRUE(slots.initialize(instance, 48000, 2, 1, true));
  // The range covers the readable ids 0 to 14 and also 15 and 16, which are refused with a valid
  // pointer too.
  for (std::uint32_t id = 0; id <= 16; ++id) {
    EXPECT_FALSE(slots.getParameter(instance, id, nullptr)) << id;
    EXPECT_FALSE(slots.getParameterData(instance, id, nullptr, 4)) << id;
  }
  float input[2 * 64] = {};
  EXPECT_FALSE(slots.process(instance, input, 64, nullptr));
  // A normal read afterwards shows that the refusals left the instance working and the parameter
  // unchanged.
  EXPECT_EQ(Read(instance, 8), 78);
}

TEST_F(DllHost, DeferredSetsWaitOnTheProcessHeapUntilApplied) {
  TechInstance* instance = Create();
  ASSERT_NE(instance, nullptr);
  const TechSlots& slots = *instance->slots;
  ASSERT_TRUE(slots.initialize(instance, 44100, 1, 1, true));
  // The queue's sentinel already occupies the process heap, so later counts are compared with this
  // baseline instead of zero.
  const long heapAtRest = probe_->counts().heapBlocks;

  slots.setDeferredParameters(instance, true);
  const std::uint8_t bytes[3] = {9, 9, 9};
  // In deferred mode even a byte set is accepted, because sets are queued here and not yet judged.
  EXPECT_TRUE(slots.setParameterData(instance, 7, bytes, sizeof bytes));
  EXPECT_TRUE(slots.setParameter(instance, 8, 20));
  EXPECT_TRUE(slots.setParameter(instance, 99, 1)) << "queued without validation";
  EXPECT_TRUE(slots.setParameter(instance, 8, 30));
  EXPECT_TRUE(slots.setParameter(instance, 7, 0)) << "replaces the byte set of the same id";
  EXPECT_GT(probe_->counts().heapBlocks, heapAtRest);
  EXPECT_EQ(Read(instance, 8), 78) << "pending sets are not visible";
  EXPECT_EQ(Read(instance, 7), 1);

  // Applying empties the queue, including the entry for id 99, so the block count returns to the
  // baseline. Of the two sets of id 8 the later one, 30, takes effect.
  slots.applyDeferredParameters(instance);
  EXPECT_EQ(probe_->counts().heapBlocks, heapAtRest);
  EXPECT_EQ(Read(instance, 8), 30);
  EXPECT_EQ(Read(instance, 7), 0);

  // Applying did not end deferred mode, so this set is queued as well. The apply after switching
  // off then finds nothing, and id 9 keeps 88.
  EXPECT_TRUE(slots.setParameter(instance, 9, 10));
  slots.setDeferredParameters(instance, false);
  slots.applyDeferredParameters(instance);
  EXPECT_EQ(Read(instance, 9), 88) << "switching off discards the queue";
  EXPECT_EQ(probe_->counts().heapBlocks, heapAtRest);
}

TEST_F(DllHost, ProcessCopiesTheProcessedPrimaryToBothChannels) {
  TechInstance* instance = Create();
  ASSERT_NE(instance, nullptr);
  const TechSlots& slots = *instance->slots;
  ASSERT_TRUE(slots.initialize(instance, 48000, 2, 1, true));

  constexpr std::uint32_t kFrames = 200;  // three full blocks and a short one
  std::vector<float> input = TestSignal(2 * kFrames, 7);
  const std::vector<float> original = input;
  // The marker value shows whether the call with zero frames, which must still succeed, touched
  // the output.
  std::vector<float> output(2 * kFrames, -9.0f);
  EXPECT_TRUE(slots.process(instance, input.data(), 0, output.data()));
  EXPECT_EQ(output[0], -9.0f) << "no frames, nothing written";

  ASSERT_TRUE(slots.process(instance, input.data(), kFrames, output.data()));
  EXPECT_EQ(input, original) << "interleaved input is copied, not worked on in place";
  bool anySound = false;
  for (std::uint32_t k = 0; k < kFrames; ++k) {
    ASSERT_TRUE(std::isfinite(output[2 * k])) << "frame " << k;
    // Comparing bytes demands identical bit patterns, so +0 in one channel and -0 in the other
    // would count as a difference.
    ASSERT_EQ(std::memcmp(&output[2 * k], &output[2 * k + 1], sizeof(float)), 0) << "frame " << k;
    anySound = anySound || output[2 * k] != 0.0f;
  }
  // Without this an output of nothing but zeros would pass the checks above.
  EXPECT_TRUE(anySound);

  // A fresh instance fed the same stream gives the same samples, bit for bit.
  TechInstance* twin = Create();
  // The twin skips the earlier call with zero frames, so equal output also shows that such a call
  // leaves no trace in the processing state.
  ASSERT_NE(twin, nullptr);
  ASSERT_TRUE(twin->slots->initialize(twin, 48000, 2, 1, true));
  std::vector<float> twinOutput(2 * kFrames);
  ASSERT_TRUE(twin->slots->process(twin, input.data(), kFrames, twinOutput.data()));
  EXPECT_EQ(std::memcmp(output.data(), twinOutput.data(), output.size() * sizeof(float)), 0);
}

// The DLL's run-time maths (pow, sqrtf) uses the x87 unit, so besides the
// SSE modes the host's x87 precision and rounding must not reach it either.
TEST_F(DllHost, EveryHostArithmeticModeGivesTheDefaultResults) {
  using host_arithmetic::Environment;
  auto session = [this](const Environment& host) {
    std::vector<std::uint32_t> results;
    auto under = [&](auto&& call) {
      const Environment after = host_arithmetic::RunUnder(host, call);
      EXPECT_EQ(after, host) << "the host's environment was not given back";
    };
    TechInstance* instance = Create();
    const TechSlots& slots = *instance->slots;
    bool ok = false;
    under([&] { ok = slots.initialize(instance, 32000, 2, 1, true); });
    results.push_back(ok);
    for (const auto& set : {std::pair<std::uint32_t, std::int32_t>{1, -7},
                            {2, -2},
                            {3, -11},
                            {8, 41},
                            {11, 29},
                            {14, 23}}) {
      under([&] { ok = slots.setParameter(instance, set.first, set.second); });
      results.push_back(ok);
    }
    for (std::uint32_t id = 0; id < 15; ++id) {
      std::int32_t value = 0;
      under([&] { ok = slots.getParameter(instance, id, &value); });
      results.push_back(ok);
      results.push_back(static_cast<std::uint32_t>(value));
    }
    for (std::uint32_t buffer = 0; buffer < 8; ++buffer) {
      std::vector<float> input = TestSignal(2 * 320, buffer);
      if (buffer % 3 == 2) {
        for (float& v : input) v *= 1e-36f;  // near subnormal size
      }
      std::vector<float> output(input.size());
      under([&] { ok = slots.process(instance, input.data(), 320, output.data()); });
      results.push_back(ok);
      for (float v : output) results.push_back(std::bit_cast<std::uint32_t>(v));
    }
    Destroy(instance);
    return results;
  };
  const std::vector<std::uint32_t> expected = session(host_arithmetic::kDefault);
  for (const host_arithmetic::Mode& mode : host_arithmetic::kHostModes) {
    SCOPED_TRACE(mode.name);
    EXPECT_EQ(session(mode.host), expected);
  }
}

TEST_F(DllHost, TechIdIsTheConstantGuid) {
  TechInstance* instance = Create();
  ASSERT_NE(instance, nullptr);
  const std::array<std::uint8_t, 16> expected = {0x79, 0x20, 0x3C, 0xEB, 0x07, 0xC8, 0xF6, 0x42,
                                                 0xA0, 0xD0, 0xC3, 0x86, 0x97, 0xCF, 0xCB, 0xCF};
  const std::uint8_t* id = instance->slots->getTechId(instance);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(std::memcmp(id, expected.data(), expected.size()), 0);
  // The same address must come back on each call and from another instance, so the id is one
  // constant shared by them and not a copy owned by an instance.
  EXPECT_EQ(instance->slots->getTechId(instance), id);
  TechInstance* other = Create();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->slots->getTechId(other), id);
}

// From a second thread: a held lock would keep it waiting.
bool ReadsFromAnotherThread(TechInstance* instance) {
  // Carries the arguments in and the results out, because a lambda that captures nothing is needed
  // to serve as a thread function.
  struct Call {
    TechInstance* instance;
    std::int32_t value;
    bool result;
  } call{instance, 0, false};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID argument) -> DWORD {
        auto* c = static_cast<Call*>(argument);
        c->result = c->instance->slots->getParameter(c->instance, 8, &c->value);
        return 0;
      },
      &call, 0, nullptr);
  if (thread == nullptr) return false;
  // Windows critical sections can be re-entered by the thread that owns them, so a check on the
  // calling thread would pass even with the lock held. The wait is limited to five seconds, so a
  // held lock ends in a failure and not in a hang.
  const bool finished = WaitForSingleObject(thread, 5000) == WAIT_OBJECT_0;
  CloseHandle(thread);
  // Expects id 8 at 78, so the caller must not have changed it before.
  return finished && call.result && call.value == 78;
}

TEST_F(DllHost, AThrowingCallLeavesTheLockFree) {
  TechInstance* instance = Create();
  ASSERT_NE(instance, nullptr);
  const TechSlots& slots = *instance->slots;
  ASSERT_TRUE(slots.initialize(instance, 48000, 1, 1, true));

  // Process: the planar buffer cannot grow.
  std::vector<float> input = TestSignal(64, 3);
  std::vector<float> output(64, -9.0f);
  // Index 0 makes the very next run-time heap call fail, so it is armed directly before the call
  // under test.
  probe_->FailRuntimeCall(0);
  EXPECT_THROW(slots.process(instance, input.data(), 64, output.data()), std::bad_alloc);
  EXPECT_EQ(output[0], -9.0f) << "the output is cleared only after the resize";
  EXPECT_TRUE(ReadsFromAnotherThread(instance));

  // A deferred set: the queue node cannot be allocated.
  slots.setDeferredParameters(instance, true);
  // Queue nodes come from the process heap, so this case arms the other failure.
  probe_->FailHeapCall(0);
  EXPECT_THROW(slots.setParameter(instance, 8, 10), std::bad_alloc);
  EXPECT_TRUE(ReadsFromAnotherThread(instance));
  slots.setDeferredParameters(instance, false);

  // The same call that threw before now succeeds, which shows that the instance remains usable
  // after both failures.
  ASSERT_TRUE(slots.process(instance, input.data(), 64, output.data()));
}

TEST_F(DllHost, LockFailureThrowsOutOfMemoryCodeAndLeavesNothing) {
  probe_->FailLockInit(true);
  try {
    Create();
    // Reached if the creation returns normally, which must count as a failure.
    ADD_FAILURE() << "no exception";
  } catch (const CAtlException& failure) {
    // 0x8007000E is the HRESULT E_OUTOFMEMORY.
    EXPECT_EQ(static_cast<std::uint32_t>(failure.m_hr), 0x8007000Eu);
  }
  probe_->FailLockInit(false);
  ExpectNothingLeft();
}

TEST_F(DllHost, EveryAllocationFailureDuringCreationLeavesNothing) {
  // Pairs a heap's name with the probe method that arms a failure on it, so both heaps go through
  // the same loop.
  struct Arm {
    const char* heap;
    void (ImportProbe::*fail)(long);
  };
  const Arm arms[] = {{"run-time heap", &ImportProbe::FailRuntimeCall},
                      {"process heap", &ImportProbe::FailHeapCall}};
  for (const Arm& arm : arms) {
    bool built = false;
    // Each round lets one more allocation succeed before the failure. If creation made three
    // allocations on a heap, indices 0 to 2 would throw and index 3 would build the instance and
    // end the loop.
    for (long index = 0; index < 32 && !built; ++index) {
      SCOPED_TRACE(testing::Message() << arm.heap << ", allocation " << index << " fails");
      (probe_.get()->*arm.fail)(index);
      try {
        TechInstance* instance = Create();
        ASSERT_NE(instance, nullptr);
        // Built only once the failure lies beyond every allocation made.
        EXPECT_TRUE(probe_->FailurePending()) << "a failed allocation went unnoticed";
        built = true;
        Destroy(instance);
      } catch (const std::bad_alloc&) {
        // The failure must have been used up, which ties the exception to the armed allocation.
        EXPECT_FALSE(probe_->FailurePending());
      }
      (probe_.get()->*arm.fail)(-1);
      // Checked after disarming with -1, so every round, failed or built, has to return to empty
      // counts before the next begins.
      ExpectNothingLeft();
    }
    // Makes sure the loop ended with a working instance and did not merely run out of its 32
    // attempts.
    EXPECT_TRUE(built) << arm.heap;
  }
}

}  // namespace
