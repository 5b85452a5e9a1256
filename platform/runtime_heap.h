// The C run-time's own heap (malloc and free), from which the engine records
// come. Kept behind these two calls so that tests can make it fail.
#pragma once

#include <cstddef>

namespace zvk::platform {

// Returns null when the run-time cannot supply the block; never throws.
void* RuntimeAllocate(std::size_t bytes) noexcept;
void RuntimeRelease(void* block) noexcept;

// Test seams: the number of RuntimeAllocate calls that succeed before the
// next ones return null (negative, the default: never fail), and the number
// of blocks handed out and not yet released.
void SetRuntimeFailureAfterForTesting(long allocations) noexcept;
long LiveRuntimeBlocksForTesting() noexcept;

}  // namespace zvk::platform
