// Linux stand-in for the instance lock: a recursive pthread mutex.
#include "platform/critical_section.h"

#include <cstring>

#include "platform/common/lock_seams.h"

namespace zvk::platform {
std::int32_t InitializeLock(CriticalSection& lock) noexcept {
  std::memset(&lock, 0, sizeof lock);
  // Leaves before anything is created or counted, so a failed lock must not reach DeleteLock;
  // InstanceLock ensures this by throwing from its constructor.
  if (const std::int32_t forced = lock_seams::ForcedInitFailure(); forced != 0) return forced;
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return kStatusOutOfMemory;
  // Lets the owning thread enter again without deadlock; each entry needs its own leave.
  int result = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  if (result == 0) result = pthread_mutex_init(&lock.mutex, &attributes);
  // Runs on failure too; destroying the attributes does not affect a mutex already initialised
  // from them.
  pthread_mutexattr_destroy(&attributes);
  if (result != 0) return kStatusOutOfMemory;
  lock_seams::LockCreated();
  return 0;
}

void EnterLock(CriticalSection& lock) noexcept { pthread_mutex_lock(&lock.mutex); }
void LeaveLock(CriticalSection& lock) noexcept { pthread_mutex_unlock(&lock.mutex); }

// Needs an initialised lock that no thread holds.
void DeleteLock(CriticalSection& lock) noexcept {
  pthread_mutex_destroy(&lock.mutex);
  lock_seams::LockDeleted();
}

}  // namespace zvk::platform
