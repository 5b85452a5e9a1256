// The instance lock on Windows: a CRITICAL_SECTION.
#include "platform/critical_section.h"

#include <cstring>

#include "platform/common/lock_seams.h"

namespace zvk::platform {

// InitializeCriticalSection reports running out of memory by raising
// 0xC0000017, which g++ cannot catch (no __try). The spin-count variant
// reports the same failure as a FALSE result, so it is the one used; a
// spin count of 0 keeps the behaviour of the plain call.
std::int32_t InitializeLock(CriticalSection& lock) noexcept {
  std::memset(&lock, 0, sizeof lock);
  if (const std::int32_t forced = lock_seams::ForcedInitFailure(); forced != 0) return forced;
  if (!InitializeCriticalSectionAndSpinCount(&lock.section, 0)) return kStatusOutOfMemory;
  lock_seams::LockCreated();
  return 0;
}

void EnterLock(CriticalSection& lock) noexcept { EnterCriticalSection(&lock.section); }
void LeaveLock(CriticalSection& lock) noexcept { LeaveCriticalSection(&lock.section); }

void DeleteLock(CriticalSection& lock) noexcept {
  DeleteCriticalSection(&lock.section);
  lock_seams::LockDeleted();
}

}  // namespace zvk::platform
