// The run-time heap is plain malloc on every platform; only the test seams
// are added around it.
#include "platform/runtime_heap.h"

#include <atomic>
#include <cstdlib>

#include "platform/failure_budget.h"

namespace zvk::platform {
namespace {
FailureBudget budget;
std::atomic<long> liveBlocks{0};
}  // namespace

void* RuntimeAllocate(std::size_t bytes) noexcept {
  if (!budget.Spend()) return nullptr;
  void* block = std::malloc(bytes);
  if (block != nullptr) liveBlocks.fetch_add(1);
  return block;
}

void RuntimeRelease(void* block) noexcept {
  if (block == nullptr) return;
  liveBlocks.fetch_sub(1);
  std::free(block);
}

void SetRuntimeFailureAfterForTesting(long allocations) noexcept { budget.Set(allocations); }
long LiveRuntimeBlocksForTesting() noexcept { return liveBlocks.load(); }

}  // namespace zvk::platform
