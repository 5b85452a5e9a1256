// Soft limiter: the last stage of the multi-band section, on the mixed-down
// block when limiterEnabled is on.
//
// Each sample A becomes A - L * A, L read from softClipCurve at |A| * 32 with
// linear interpolation between neighbouring entries. The output is odd in A
// and its magnitude, for |A|:
//   close to 0:       about 0.942 |A| (the first entry removes 5.77 %)
//   up to 2:          rising (monotonic below 1.95), reaching 1 near |A| = 2
//                     (1.0000343 at most)
//   from 2 to 4:      between 0.9852 and 1.00004, a gentle dip near 2.7
//   4 and beyond:     0.2487619 |A|, the last entry (so not a hard ceiling:
//                     the curve is made for mixes that stay below 4)
// A not-a-number sample takes the last entry and stays not-a-number.
#pragma once

#include <cstdint>

#include "engine/tables/soft_limiter_curve.h"

namespace zvk {

// The fraction L the limiter removes from a sample of this magnitude: the
// curve interpolated at magnitude * 32; a magnitude of 4 or more, or not a
// number, takes the last entry.
inline float LimiterRemoval(float magnitude) {
  const float b = magnitude * kSoftLimitStepsPerUnit;
  float removed = softClipCurve[kSoftLimitSteps];
  // Written so that a not-a-number magnitude also takes the last entry.
  if (b >= 0.0f && b < static_cast<float>(kSoftLimitSteps)) {
    const std::int32_t i = static_cast<std::int32_t>(b);
    const float f = b - static_cast<float>(i);
    const float lo = softClipCurve[i];
    const float hi = softClipCurve[i + 1];
    removed = (hi - lo) * f + lo;
  }
  return removed;
}

// Limits count samples of block in place.
void SoftLimit(float* block, std::int32_t count);

// Limits a stereo pair as one: per sample both channels lose the fraction
// the louder one's magnitude calls for, so that the limiter, whose curve
// takes more from louder samples, leaves the balance between them as it
// is. With equal channels each is SoftLimit's, bit for bit.
void SoftLimitLinked(float* first, float* second, std::int32_t count);

}  // namespace zvk
