// The floating-point environment the engine's arithmetic is defined in:
// round to nearest, gradual underflow (no flush-to-zero, no
// denormals-are-zero), every exception masked, and on x86-64 the x87 unit
// (which run-time maths may use) at 64-bit precision. A host may call in
// with any other mode on its thread; each public operation that computes
// holds one ScopedArithmeticEnvironment, so its results do not depend on
// the host's mode, and the host gets its environment back bit for bit:
// control and status (the sticky exception flags) alike.
#pragma once

#include <cstdint>

namespace zvk::platform {

class ScopedArithmeticEnvironment {
 public:
  ScopedArithmeticEnvironment() noexcept;
  ~ScopedArithmeticEnvironment();

  ScopedArithmeticEnvironment(const ScopedArithmeticEnvironment&) = delete;
  ScopedArithmeticEnvironment& operator=(const ScopedArithmeticEnvironment&) = delete;

#if defined(__x86_64__)
 private:
  std::uint32_t hostMxcsr_ = 0;
  std::uint16_t hostX87Control_ = 0;
  std::uint16_t hostX87Status_ = 0;
#endif
};

}  // namespace zvk::platform
