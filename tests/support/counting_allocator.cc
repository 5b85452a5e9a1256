#include "tests/support/counting_allocator.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> allocations{0};
// When not negative: how many more operator new calls succeed before one
// throws.
std::atomic<long> newCallsBeforeFailure{-1};

void* CountedAllocate(std::size_t bytes) {
  if (newCallsBeforeFailure.load() >= 0 && newCallsBeforeFailure.fetch_sub(1) == 0) {
    throw std::bad_alloc();
  }
#if !defined(ZVK_COUNT_MALLOC)
  allocations.fetch_add(1);  // with the wrap, the malloc below counts
#endif
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

namespace zvk_test {

long AllocationCount() { return allocations.load(); }

void FailOperatorNewAfter(long calls) { newCallsBeforeFailure.store(calls < 0 ? -1 : calls); }

bool NoOperatorNewFailureArmed() { return newCallsBeforeFailure.load() < 0; }

}  // namespace zvk_test

void* operator new(std::size_t bytes) { return CountedAllocate(bytes); }
void* operator new[](std::size_t bytes) { return CountedAllocate(bytes); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
// The non-throwing forms count and fail the same way, and must come from the
// same heap as the deletes above (a sanitizer's own new would not).
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return CountedAllocate(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept {
  return operator new(bytes, tag);
}
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

#if defined(ZVK_COUNT_MALLOC)
extern "C" {
void* __real_malloc(std::size_t bytes);
void* __real_calloc(std::size_t count, std::size_t bytes);
void* __real_realloc(void* block, std::size_t bytes);
void* __wrap_malloc(std::size_t bytes) {
  allocations.fetch_add(1);
  return __real_malloc(bytes);
}
void* __wrap_calloc(std::size_t count, std::size_t bytes) {
  allocations.fetch_add(1);
  return __real_calloc(count, bytes);
}
void* __wrap_realloc(void* block, std::size_t bytes) {
  allocations.fetch_add(1);
  return __real_realloc(block, bytes);
}
}
#endif
