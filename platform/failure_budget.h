// A thread-safe count of allocations still allowed to succeed, behind the
// platform's failure-injection test seams.
#pragma once

#include <atomic>

namespace zvk::platform {

class FailureBudget {
 public:
  // Negative: never fail. Otherwise that many more calls succeed.
  void Set(long allocations) noexcept { remaining_.store(allocations); }

  // True when the allocation may go ahead.
  bool Spend() noexcept {
    long remaining = remaining_.load();
    while (remaining >= 0) {
      if (remaining == 0) return false;
      if (remaining_.compare_exchange_weak(remaining, remaining - 1)) return true;
    }
    return true;
  }

 private:
  std::atomic<long> remaining_{-1};
};

}  // namespace zvk::platform
