// Re-entrant instance lock: initialise, enter, leave, delete.
// Linux: a recursive pthread mutex. Windows: a CRITICAL_SECTION.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace zvk::platform {

struct CriticalSection {
#if defined(_WIN32)
  CRITICAL_SECTION section;
#else
  pthread_mutex_t mutex;
#endif
};

// Initialises the lock. Returns 0 on success or a failing 32-bit status
// (0x8007000E, out of memory) that the caller turns into an exception.
std::int32_t InitializeLock(CriticalSection& lock) noexcept;
void EnterLock(CriticalSection& lock) noexcept;
void LeaveLock(CriticalSection& lock) noexcept;
void DeleteLock(CriticalSection& lock) noexcept;

// Holds the lock for a scope, so that it is released on every way out,
// exceptions included.
class ScopedLock {
 public:
  explicit ScopedLock(CriticalSection& lock) noexcept : lock_(lock) { EnterLock(lock_); }
  ~ScopedLock() { LeaveLock(lock_); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  CriticalSection& lock_;
};

// Test seam: while set, InitializeLock fails with this status instead of
// initialising (0 restores normal behaviour). Not used by the module itself.
void SetLockInitFailureForTesting(std::int32_t status) noexcept;

// Test seam: locks initialised and not yet deleted, over all instances.
long LiveLocksForTesting() noexcept;

inline constexpr std::int32_t kStatusOutOfMemory = static_cast<std::int32_t>(0x8007000Eu);

}  // namespace zvk::platform
