#include "engine/input_guard.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zvk {
namespace {

constexpr std::uint32_t kMagnitudeBits = 0x7FFFFFFFu;
// The largest finite float; every magnitude above it is an infinity or not
// a number.
constexpr std::uint32_t kLargestFiniteBits = 0x7F7FFFFFu;
constexpr std::uint32_t kLargestAudioBits = std::bit_cast<std::uint32_t>(kLargestAudioSample);

// Keeps the samples whose magnitude bits are at most largestKept and
// silences the rest. Decided on the bits, so that the test raises no
// floating-point flag; magnitudes order as their bits do, and not a number
// lies above every infinity.
void SilenceBeyond(float* samples, std::int32_t n, std::uint32_t largestKept) {
  std::int32_t i = 0;
#if defined(__SSE2__)
  // Four samples at a time: the same test as below, as a mask that keeps
  // the others (magnitudes compare correctly as signed integers, since
  // their sign bit is clear).
  const __m128i magnitude = _mm_set1_epi32(static_cast<int>(kMagnitudeBits));
  const __m128i limit = _mm_set1_epi32(static_cast<int>(largestKept));
  for (; i + 4 <= n; i += 4) {
    const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
    const __m128i beyond = _mm_cmpgt_epi32(_mm_and_si128(bits, magnitude), limit);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i), _mm_andnot_si128(beyond, bits));
  }
#endif
  for (; i < n; ++i) {
    const float x = samples[i];
    samples[i] = (std::bit_cast<std::uint32_t>(x) & kMagnitudeBits) <= largestKept ? x : 0.0f;
  }
}

}  // namespace

void SilenceNonFiniteSamples(float* samples, std::int32_t n) {
  SilenceBeyond(samples, n, kLargestFiniteBits);
}

void SilenceNonAudioSamples(float* samples, std::int32_t n) {
  SilenceBeyond(samples, n, kLargestAudioBits);
}

}  // namespace zvk
