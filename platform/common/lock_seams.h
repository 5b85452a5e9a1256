// Test-seam state of the instance lock, shared by both platform
// implementations: the forced initialisation failure and the live count.
#pragma once

#include <cstdint>

namespace zvk::platform::lock_seams {

// The status InitializeLock must return instead of initialising, or 0.
std::int32_t ForcedInitFailure() noexcept;
void LockCreated() noexcept;
void LockDeleted() noexcept;

}  // namespace zvk::platform::lock_seams
