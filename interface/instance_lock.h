// The instance lock as a member that initialises itself first and deletes
// itself last, so that a constructor failing after it still releases it.
#pragma once

#include "platform/atl_exception.h"
#include "platform/critical_section.h"

class InstanceLock {
 public:
  // Throws CAtlException with the failing status when the lock cannot be
  // initialised; nothing is left to release then.
  InstanceLock() {
    const std::int32_t status = zvk::platform::InitializeLock(section_);
    if (status < 0) throw CAtlException(status);
  }
  ~InstanceLock() { zvk::platform::DeleteLock(section_); }

  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Lets zvk::platform::ScopedLock take the instance lock directly.
  operator zvk::platform::CriticalSection&() noexcept { return section_; }

 private:
  zvk::platform::CriticalSection section_;
};
