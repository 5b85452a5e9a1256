/*
 * Shrinks each sample in place by a fraction looked up from its magnitude alone; no state carries
 * over, so a block may be split anywhere.
 */
#include "engine/soft_limiter.h"

#include <cmath>

#include "engine/tables/soft_limiter_curve.h"

namespace zvk {

void SoftLimit(float* block, std::int32_t count) {
  for (std::int32_t n = 0; n < count; ++n) {
    const float a = block[n];
    const float b = std::fabs(a) * kSoftLimitStepsPerUnit;
    float removed = softClipCurve[kSoftLimitSteps];
    // Written so that a not-a-number magnitude also takes the last entry.
    if (b >= 0.0f && b < static_cast<float>(kSoftLimitSteps)) {
      // The range check keeps i + 1 inside the table: |a| = 3.99 gives b = 127.68, i = 127, and hi
      // is the last entry.
      const std::int32_t i = static_cast<std::int32_t>(b);
      const float f = b - static_cast<float>(i);
      const float lo = softClipCurve[i];
      const float hi = softClipCurve[i + 1];
      removed = (hi - lo) * f + lo;
    }
    block[n] = a - removed * a;
  }
}

}  // namespace zvk
