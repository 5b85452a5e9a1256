#include "engine/input_guard.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zvk {
namespace {

constexpr std::uint32_t kMagnitudeBits = 0x7FFFFFFFu;
constexpr std::uint32_t kInfinityBits = 0x7F800000u;  // exponent all ones

// Decided on the bits, so that the test raises no floating-point flag.
float SilenceIfNonFinite(float x) {
  return (std::bit_cast<std::uint32_t>(x) & kMagnitudeBits) < kInfinityBits ? x : 0.0f;
}

}  // namespace

void SilenceNonFiniteSamples(float* samples, std::int32_t n) {
  std::int32_t i = 0;
#if defined(__SSE2__)
  // Four samples at a time: the same test as below, as a mask that keeps
  // the finite ones (magnitudes compare correctly as signed integers, since
  // their sign bit is clear).
  const __m128i magnitude = _mm_set1_epi32(static_cast<int>(kMagnitudeBits));
  const __m128i infinity = _mm_set1_epi32(static_cast<int>(kInfinityBits));
  for (; i + 4 <= n; i += 4) {
    const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
    const __m128i finite = _mm_cmplt_epi32(_mm_and_si128(bits, magnitude), infinity);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i), _mm_and_si128(bits, finite));
  }
#endif
  for (; i < n; ++i) samples[i] = SilenceIfNonFinite(samples[i]);
}

}  // namespace zvk
