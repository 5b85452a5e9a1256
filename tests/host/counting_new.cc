/*
 * Replaces the global operator new and delete so that the blocks they handle go through Allocate
 * and Release, which share one live count; Allocate also spends a budget of permitted successes.
 */
#include "tests/host/counting_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> liveBlocks{0};
std::atomic<long> allowed{-1};

void* Allocate(std::size_t bytes) {
  for (long budget = allowed.load(); budget >= 0;) {
    if (budget == 0) throw std::bad_alloc();
    // With FailAfter(1) the first call takes the budget to 0 and the next throws; a lost exchange
    // reloads budget and tests it again.
    if (allowed.compare_exchange_weak(budget, budget - 1)) break;
  }
  // malloc(0) may return null, which would pass for exhaustion.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) throw std::bad_alloc();
  liveBlocks.fetch_add(1);
  return block;
}

void Release(void* block) noexcept {
  if (block == nullptr) return;
  liveBlocks.fetch_sub(1);
  std::free(block);
}

}  // namespace

namespace counting_new {
long LiveBlocks() noexcept { return liveBlocks.load(); }
void FailAfter(long allocations) noexcept { allowed.store(allocations); }
}  // namespace counting_new

void* operator new(std::size_t bytes) { return Allocate(bytes); }
void* operator new[](std::size_t bytes) { return Allocate(bytes); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
