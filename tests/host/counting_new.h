// The test binary's replacement of the general-purpose allocator: it counts
// blocks in use and can be told to fail, so construction failures and leaks
// show without a sanitizer.
#pragma once

namespace counting_new {

// Blocks allocated by operator new and not yet deleted.
long LiveBlocks() noexcept;

// The number of operator new calls that succeed before the next ones throw
// std::bad_alloc; negative (the default) means never fail.
void FailAfter(long allocations) noexcept;

}  // namespace counting_new
