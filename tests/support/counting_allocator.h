// Test-only: the test binary's global operator new and delete, replaced by
// counting versions that can be made to fail. Where the link wraps malloc,
// calloc and realloc (everywhere but Windows; linking this library adds the
// wrap), every allocation of the module counts, including its C runtime's;
// elsewhere operator new alone counts.
#pragma once

namespace zvk_test {

// Allocations since the program started.
long AllocationCount();

// The next `calls` operator new calls succeed and the one after throws
// std::bad_alloc; a negative count disarms the failure.
void FailOperatorNewAfter(long calls);

// True when no failure is armed: none was, or the armed one was thrown.
bool NoOperatorNewFailureArmed();

}  // namespace zvk_test
