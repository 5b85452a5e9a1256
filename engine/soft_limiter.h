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

namespace zvk {

// Limits count samples of block in place.
void SoftLimit(float* block, std::int32_t count);

}  // namespace zvk
