// The environment switch on x86-64, the same for the Linux library and the
// Windows DLL: MXCSR for SSE arithmetic, the x87 control and status words
// for run-time maths that uses the x87 unit (the mingw-w64 pow, sqrtf).
// The module is built for x86-64, and for WebAssembly, which has no modes.
#include "platform/arithmetic_environment.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace zvk::platform {
namespace {

// All six exceptions masked, round to nearest, FTZ and DAZ off, no flags.
constexpr std::uint32_t kEngineMxcsr = 0x1F80u;
constexpr std::uint32_t kMxcsrFlags = 0x3Fu;
// All exceptions masked, 64-bit precision, round to nearest: the state the
// run-time's x87 maths is written for.
constexpr std::uint16_t kEngineX87Control = 0x037Fu;
// Exception flags, stack fault and the error summary, with its busy copy.
constexpr std::uint16_t kX87StatusFlags = 0x80FFu;

std::uint16_t X87Control() noexcept {
  std::uint16_t control;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  return control;
}

void SetX87Control(std::uint16_t control) noexcept {
  __asm__ volatile("fldcw %0" : : "m"(control));
}

std::uint16_t X87Status() noexcept {
  std::uint16_t status;
  __asm__ volatile("fnstsw %0" : "=m"(status));
  return status;
}

// The 28-byte protected-mode x87 environment of fnstenv and fldenv.
struct X87Environment {
  std::uint16_t control, unused1, status, unused2;
  std::uint32_t rest[5];
};

// The status word can only be written whole, through the environment.
void SetX87ControlAndFlags(std::uint16_t control, std::uint16_t status) noexcept {
  X87Environment environment;
  __asm__ volatile("fnstenv %0" : "=m"(environment));
  environment.control = control;
  environment.status = static_cast<std::uint16_t>((environment.status & ~kX87StatusFlags) |
                                                  (status & kX87StatusFlags));
  __asm__ volatile("fldenv %0" : : "m"(environment));
}

}  // namespace

ScopedArithmeticEnvironment::ScopedArithmeticEnvironment() noexcept
    : hostMxcsr_(_mm_getcsr()), hostX87Control_(X87Control()), hostX87Status_(X87Status()) {
  // Flags the host has raised change no result; they are put back on exit.
  if ((hostMxcsr_ & ~kMxcsrFlags) != kEngineMxcsr) _mm_setcsr(kEngineMxcsr);
  if (hostX87Control_ != kEngineX87Control) SetX87Control(kEngineX87Control);
}

ScopedArithmeticEnvironment::~ScopedArithmeticEnvironment() {
  // The engine's own flags (inexact above all) are dropped with the rest.
  if (_mm_getcsr() != hostMxcsr_) _mm_setcsr(hostMxcsr_);
  if ((X87Status() & kX87StatusFlags) != (hostX87Status_ & kX87StatusFlags)) {
    SetX87ControlAndFlags(hostX87Control_, hostX87Status_);
  } else if (hostX87Control_ != kEngineX87Control) {
    SetX87Control(hostX87Control_);
  }
}

}  // namespace zvk::platform

#elif defined(__wasm__)

namespace zvk::platform {

// WebAssembly's arithmetic has one environment, the engine's: round to
// nearest, gradual underflow, no traps and no flags. Nothing to switch.
ScopedArithmeticEnvironment::ScopedArithmeticEnvironment() noexcept = default;
ScopedArithmeticEnvironment::~ScopedArithmeticEnvironment() = default;

}  // namespace zvk::platform

#else

#error "ScopedArithmeticEnvironment is implemented for x86-64 and WebAssembly only"

#endif
