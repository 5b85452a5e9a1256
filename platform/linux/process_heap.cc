// Linux stand-in for the process heap: malloc behind a handle of its own,
// distinct from the general-purpose allocator's operator new.
#include "platform/process_heap.h"

#include <atomic>
#include <cstdlib>

#include "platform/failure_budget.h"

namespace zvk::platform {
namespace {
// The handle only needs to be a unique, stable address.
char processHeapTag;
FailureBudget budget;
std::atomic<long> liveBlocks{0};
}  // namespace

HeapHandle GetProcessHeapHandle() noexcept { return &processHeapTag; }

void* HeapAllocate(HeapHandle heap, std::size_t bytes) noexcept {
  if (heap != &processHeapTag || !budget.Spend()) return nullptr;
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block != nullptr) liveBlocks.fetch_add(1);
  return block;
}

void HeapRelease(HeapHandle heap, void* block) noexcept {
  if (heap != &processHeapTag || block == nullptr) return;
  liveBlocks.fetch_sub(1);
  std::free(block);
}

void SetHeapFailureAfterForTesting(long allocations) noexcept { budget.Set(allocations); }
long LiveHeapBlocksForTesting() noexcept { return liveBlocks.load(); }

}  // namespace zvk::platform
