// Linux stand-in for the process heap: malloc behind a handle of its own,
// distinct from the general-purpose allocator's operator new.
#include "platform/process_heap.h"

#include <atomic>
#include <cstdlib>

namespace zvk::platform {
namespace {
// The handle only needs to be a unique, stable address.
char processHeapTag;
std::atomic<long> allocationsBeforeFailure{-1};
}  // namespace

HeapHandle GetProcessHeapHandle() noexcept { return &processHeapTag; }

void* HeapAllocate(HeapHandle heap, std::size_t bytes) noexcept {
  if (heap != &processHeapTag) return nullptr;
  long budget = allocationsBeforeFailure.load();
  while (budget >= 0) {
    if (budget == 0) return nullptr;
    if (allocationsBeforeFailure.compare_exchange_weak(budget, budget - 1)) break;
  }
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void HeapRelease(HeapHandle heap, void* block) noexcept {
  if (heap == &processHeapTag) std::free(block);
}

void SetHeapFailureAfterForTesting(long allocations) noexcept {
  allocationsBeforeFailure.store(allocations);
}

}  // namespace zvk::platform
