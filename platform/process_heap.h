// The process heap: a handle distinct from the general-purpose allocator.
// Allocation returns null on failure and never throws.
#pragma once

#include <cstddef>

namespace zvk::platform {

using HeapHandle = void*;

HeapHandle GetProcessHeapHandle() noexcept;
void* HeapAllocate(HeapHandle heap, std::size_t bytes) noexcept;
void HeapRelease(HeapHandle heap, void* block) noexcept;

// Test seam: the number of HeapAllocate calls that succeed before the next
// ones return null; negative (the default) means never fail.
void SetHeapFailureAfterForTesting(long allocations) noexcept;

// Test seam: process-heap blocks handed out and not yet released.
long LiveHeapBlocksForTesting() noexcept;

}  // namespace zvk::platform
