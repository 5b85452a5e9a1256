/*
 * Two process-wide atomics link tests to the platform lock code: a status that makes
 * initialisation fail while non-zero, and a count of live locks, raised on creation and lowered on
 * deletion.
 */
#include "platform/common/lock_seams.h"

#include <atomic>

#include "platform/critical_section.h"

namespace zvk::platform {
namespace {
std::atomic<std::int32_t> forcedInitFailure{0};
std::atomic<long> liveLocks{0};
}  // namespace

namespace lock_seams {
std::int32_t ForcedInitFailure() noexcept { return forcedInitFailure.load(); }
void LockCreated() noexcept { liveLocks.fetch_add(1); }
void LockDeleted() noexcept { liveLocks.fetch_sub(1); }
}  // namespace lock_seams

void SetLockInitFailureForTesting(std::int32_t status) noexcept { forcedInitFailure.store(status); }
long LiveLocksForTesting() noexcept { return liveLocks.load(); }

}  // namespace zvk::platform
