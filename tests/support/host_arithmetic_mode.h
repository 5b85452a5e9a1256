// Floating-point modes a host thread may run in, installed directly in the
// x86-64 registers (MXCSR, the x87 control and status words) so that the
// Linux and mingw-w64 builds of a test set exactly the same bits.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <ostream>

namespace host_arithmetic {

struct Environment {
  std::uint32_t mxcsr;
  std::uint16_t x87Control;
  std::uint16_t x87Flags;  // exception flags of the x87 status word

  bool operator==(const Environment&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Environment& e) {
  return out << std::hex << "{mxcsr " << e.mxcsr << ", x87 control " << e.x87Control
             << ", x87 flags " << e.x87Flags << std::dec << "}";
}

inline Environment Capture() {
  Environment e{_mm_getcsr(), 0, 0};
  std::uint16_t status;
  __asm__ volatile("fnstcw %0" : "=m"(e.x87Control));
  __asm__ volatile("fnstsw %0" : "=m"(status));
  e.x87Flags = status & 0x3F;
  return e;
}

inline void Install(const Environment& e) {
  struct {
    std::uint16_t control, unused1, status, unused2;
    std::uint32_t rest[5];
  } x87;
  __asm__ volatile("fnstenv %0" : "=m"(x87));
  x87.control = e.x87Control;
  x87.status = static_cast<std::uint16_t>((x87.status & ~0x80FF) | e.x87Flags);
  __asm__ volatile("fldenv %0" : : "m"(x87));
  _mm_setcsr(e.mxcsr);
}

// The environment every test thread starts in (all exceptions masked, round
// to nearest, no flush to zero, 64-bit x87 precision, no flags raised).
inline constexpr Environment kDefault{0x1F80, 0x037F, 0};

struct Mode {
  const char* name;
  Environment host;
};

// MXCSR: rounding in bits 13-14, FTZ bit 15, DAZ bit 6, masks 7-12, flags
// 0-5. x87 control: rounding in bits 10-11, precision in bits 8-9, masks 0-5.
inline constexpr Mode kHostModes[] = {
    {"upward", {0x5F80, 0x0B7F, 0}},
    {"downward", {0x3F80, 0x077F, 0}},
    {"toward zero", {0x7F80, 0x0F7F, 0}},
    {"flush to zero", {0x9F80, 0x037F, 0}},
    {"denormals are zero", {0x1FC0, 0x037F, 0}},
    {"flush and denormals are zero", {0x9FC0, 0x037F, 0}},
    {"x87 single precision", {0x1F80, 0x007F, 0}},
    {"x87 double precision", {0x1F80, 0x027F, 0}},
    {"exceptions unmasked", {0x0000, 0x0340, 0}},
    {"flags raised", {0x1FBF, 0x037F, 0x3D}},
    // Toward zero, FTZ and DAZ, only inexact masked, the invalid flag
    // raised; x87 toward zero at single precision with two flags raised
    // (masked: an unmasked raised x87 flag traps the next x87 instruction).
    {"everything at once", {0xE841, 0x0C7F, 0x21}},
};

// Runs call with the host's environment installed and returns the
// environment found after it; the test's own environment is put back.
template <typename Call>
Environment RunUnder(const Environment& host, Call&& call) {
  const Environment own = Capture();
  Install(host);
  call();
  const Environment after = Capture();
  Install(own);
  return after;
}

}  // namespace host_arithmetic
