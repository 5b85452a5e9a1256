// The instance lock on Windows: a CRITICAL_SECTION.
#include "platform/critical_section.h"

#include <atomic>
#include <cstring>

namespace zvk::platform {
namespace {
std::atomic<std::int32_t> forcedInitFailure{0};
std::atomic<long> liveLocks{0};
}  // namespace

// InitializeCriticalSection reports running out of memory by raising
// 0xC0000017, which g++ cannot catch (no __try). The spin-count variant
// reports the same failure as a FALSE result, so it is the one used; a
// spin count of 0 keeps the behaviour of the plain call.
std::int32_t InitializeLock(CriticalSection& lock) noexcept {
  std::memset(&lock, 0, sizeof lock);
  if (const std::int32_t forced = forcedInitFailure.load(); forced != 0) return forced;
  if (!InitializeCriticalSectionAndSpinCount(&lock.section, 0)) return kStatusOutOfMemory;
  liveLocks.fetch_add(1);
  return 0;
}

void EnterLock(CriticalSection& lock) noexcept { EnterCriticalSection(&lock.section); }
void LeaveLock(CriticalSection& lock) noexcept { LeaveCriticalSection(&lock.section); }

void DeleteLock(CriticalSection& lock) noexcept {
  DeleteCriticalSection(&lock.section);
  liveLocks.fetch_sub(1);
}

void SetLockInitFailureForTesting(std::int32_t status) noexcept { forcedInitFailure.store(status); }
long LiveLocksForTesting() noexcept { return liveLocks.load(); }

}  // namespace zvk::platform
