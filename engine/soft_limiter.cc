/*
 * Scales samples in place by one minus a fraction looked up from their magnitude; the linked form
 * shares one fraction per pair.
 */
#include "engine/soft_limiter.h"

#include <cmath>

#include "engine/stereo_link.h"

namespace zvk {

void SoftLimit(float* block, std::int32_t count) {
  for (std::int32_t n = 0; n < count; ++n) {
    const float a = block[n];
    block[n] = a - LimiterRemoval(std::fabs(a)) * a;
  }
}

void SoftLimitLinked(float* first, float* second, std::int32_t count) {
  for (std::int32_t n = 0; n < count; ++n) {
    const float a = first[n];
    const float b = second[n];
    // Samples 0.5 and -2 both lose the fraction for 2.
    const float removed = LimiterRemoval(LouderOf(std::fabs(a), std::fabs(b)));
    first[n] = a - removed * a;
    second[n] = b - removed * b;
  }
}

}  // namespace zvk
