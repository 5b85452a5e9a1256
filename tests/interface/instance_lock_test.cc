// The instance lock: re-entrant for its holder, and released on every way
// out of an operation, exceptions included.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>

#include "platform/process_heap.h"
#include "tests/interface/recording_wrapper.h"

namespace {

// A thread of its own, started and running before the operation under test,
// that runs one call when asked and says whether it finished in time. A call
// that hangs is abandoned with its thread, so a broken lock fails the test
// instead of blocking the suite. The thread starts up front because a loaded
// Wine can take long to start one: only the call itself is on the clock.
class Waiter {
 public:
  Waiter() : state_(std::make_shared<State>()) {
    std::future<void> running = state_->started.get_future();
    std::thread([state = state_] {
      state->started.set_value();
      std::function<void()> call = state->call.get_future().get();
      call();
      state->done.set_value();
    }).detach();
    started_ = running.wait_for(std::chrono::minutes(5)) == std::future_status::ready;
  }
  ~Waiter() {
    if (!used_) state_->call.set_value([] {});
  }
  bool started() const { return started_; }

  bool FinishesSoon(std::function<void()> call) {
    used_ = true;
    std::future<void> finished = state_->done.get_future();
    state_->call.set_value(std::move(call));
    // Generous: a lock that is never freed waits it out in full.
    return finished.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  }

 private:
  struct State {
    std::promise<void> started;
    std::promise<std::function<void()>> call;
    std::promise<void> done;
  };
  std::shared_ptr<State> state_;
  bool started_ = false;
  bool used_ = false;
};

TEST(InstanceLockTest, HookMayReenterItsOwnInstance) {
  auto* wrapper = new RecordingWrapper;
  std::int32_t seen = 0;
  bool readBack = false;
  wrapper->onSetParameter = [&] { readBack = wrapper->GetParameter(3, &seen); };
  // A lock that is not re-entrant hangs the thread in the first call.
  Waiter waiter;
  ASSERT_TRUE(waiter.started()) << "no thread started in 5 minutes";
  ASSERT_TRUE(waiter.FinishesSoon([&] {
    wrapper->SetParameter(3, 7);
    wrapper->SetParameter(3, 8);
  })) << "the hook could not take the lock its caller holds";
  EXPECT_TRUE(readBack);
  EXPECT_EQ(seen, 7);  // read before the hook stores the new value
  delete wrapper;
}

struct ThrowingCase {
  const char* name;
  std::function<void(RecordingWrapper&)> arrange;
  std::function<void(RecordingWrapper&)> call;
};

void PrintTo(const ThrowingCase& c, std::ostream* out) { *out << c.name; }

const ThrowingCase kThrowingCases[] = {
    {"ProcessHook",
     [](RecordingWrapper& w) { w.onProcess = [] { throw std::runtime_error("process"); }; },
     [](RecordingWrapper& w) { w.Process(nullptr, 0, nullptr); }},
    {"InitializeHook",
     [](RecordingWrapper& w) { w.onInitialize = [] { throw std::runtime_error("init"); }; },
     [](RecordingWrapper& w) { w.Initialize(48000, 2, 1, false); }},
    {"SetHookWhileApplying",
     [](RecordingWrapper& w) {
       w.SetDeferredParameters(true);
       w.SetParameter(1, 1);
       w.onSetParameter = [] { throw std::runtime_error("set"); };
     },
     [](RecordingWrapper& w) { w.ApplyDeferredParameters(); }},
    {"QueueingOutOfHeap",
     [](RecordingWrapper& w) {
       w.SetDeferredParameters(true);
       zvk::platform::SetHeapFailureAfterForTesting(0);
     },
     [](RecordingWrapper& w) { w.SetParameter(1, 1); }},
};

class ThrowingOperationTest : public ::testing::TestWithParam<ThrowingCase> {};

TEST_P(ThrowingOperationTest, LeavesTheLockFreeForAnotherThread) {
  Waiter waiter;
  ASSERT_TRUE(waiter.started()) << "no thread started in 5 minutes";
  auto* wrapper = new RecordingWrapper;
  GetParam().arrange(*wrapper);
  bool thrown = false;
  try {
    GetParam().call(*wrapper);
  } catch (const std::exception&) {
    thrown = true;  // std::runtime_error and std::bad_alloc alike
  }
  zvk::platform::SetHeapFailureAfterForTesting(-1);
  EXPECT_TRUE(thrown);
  std::int32_t value = 0;
  if (!waiter.FinishesSoon([wrapper, &value] { wrapper->GetParameter(1, &value); })) {
    ADD_FAILURE() << "lock still held after the exception";
    // This thread still holds it; free it so that the waiter can finish.
    zvk::platform::LeaveLock(wrapper->lockForTesting());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return;  // the waiter may still use the instance: leave it alive
  }
  delete wrapper;
}

INSTANTIATE_TEST_SUITE_P(Cases, ThrowingOperationTest, ::testing::ValuesIn(kThrowingCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
