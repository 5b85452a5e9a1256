/*
 * Converts between interleaved frames and one run of n samples per channel. Two-channel data moves
 * four frames at a time where SSE2 is available, and a scalar loop finishes the rest; in
 * Deinterleave, one channel is a straight copy and higher counts go sample by sample.
 */
#include "adapter/interleave.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zvk_adapter {

void Deinterleave(const float* interleaved, std::uint32_t channels, std::uint32_t n,
                  float* planar) {
  if (channels == 1) {
    std::memcpy(planar, interleaved, static_cast<std::size_t>(n) * sizeof(float));
    return;
  }
  std::uint32_t k = 0;
  if (channels == 2) {
    float* left = planar;
    float* right = planar + n;
#if defined(__SSE2__)
    // Four frames at a time: [l0 r0 l1 r1] [l2 r2 l3 r3] -> [l0..l3] [r0..r3].
    for (; k + 4 <= n; k += 4) {
      const __m128 low = _mm_loadu_ps(interleaved + 2 * k);
      const __m128 high = _mm_loadu_ps(interleaved + 2 * k + 4);
      _mm_storeu_ps(left + k, _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
      _mm_storeu_ps(right + k, _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
    }
#endif
    // Carries on at the k the vector loop reached: with n = 7 it moves frames 4 to 6, without SSE2
    // all seven.
    for (; k < n; ++k) {
      left[k] = interleaved[2 * k];
      right[k] = interleaved[2 * k + 1];
    }
    return;
  }
  for (std::uint32_t c = 0; c < channels; ++c) {
    for (k = 0; k < n; ++k) planar[c * n + k] = interleaved[k * channels + c];
  }
}

void Interleave2(const float* channel0, const float* channel1, std::uint32_t n,
                 float* interleaved) {
  std::uint32_t k = 0;
#if defined(__SSE2__)
  for (; k + 4 <= n; k += 4) {
    const __m128 a = _mm_loadu_ps(channel0 + k);
    const __m128 b = _mm_loadu_ps(channel1 + k);
    // The low halves give a0 b0 a1 b1, the high halves a2 b2 a3 b3, so eight floats land in frame
    // order.
    _mm_storeu_ps(interleaved + 2 * k, _mm_unpacklo_ps(a, b));
    _mm_storeu_ps(interleaved + 2 * k + 4, _mm_unpackhi_ps(a, b));
  }
#endif
  for (; k < n; ++k) {
    interleaved[2 * k] = channel0[k];
    interleaved[2 * k + 1] = channel1[k];
  }
}

}  // namespace zvk_adapter
