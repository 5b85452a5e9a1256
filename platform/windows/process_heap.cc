// The process heap on Windows: GetProcessHeap, HeapAlloc and HeapFree,
// a heap of its own beside the C run-time's malloc.
#include "platform/process_heap.h"

#include <windows.h>

#include <atomic>

#include "platform/failure_budget.h"

namespace zvk::platform {
namespace {
FailureBudget budget;
std::atomic<long> liveBlocks{0};
}  // namespace

HeapHandle GetProcessHeapHandle() noexcept { return GetProcessHeap(); }

// No flags: the block is not cleared, and failure is a null result rather
// than a structured exception.
void* HeapAllocate(HeapHandle heap, std::size_t bytes) noexcept {
  if (heap == nullptr || !budget.Spend()) return nullptr;
  void* block = HeapAlloc(heap, 0, bytes);
  if (block != nullptr) liveBlocks.fetch_add(1);
  return block;
}

void HeapRelease(HeapHandle heap, void* block) noexcept {
  if (heap == nullptr || block == nullptr) return;
  liveBlocks.fetch_sub(1);
  HeapFree(heap, 0, block);
}

void SetHeapFailureAfterForTesting(long allocations) noexcept { budget.Set(allocations); }
long LiveHeapBlocksForTesting() noexcept { return liveBlocks.load(); }

}  // namespace zvk::platform
