// The parameter map's conversions between a host's decibels and the
// engine's linear levels, both ways. They come from the table that
// tools/design/design_decibels.py writes (adapter/tables/decibel_tables.h),
// each value correctly rounded, so that every build of the module gives a
// host the same levels and read-backs whatever its C run-time's pow and
// log10 would give.
#pragma once

#include <cstdint>

namespace zvk_adapter {

// (float) 10^(db * 0.05), the product and the power in double: 0 below
// about -903 dB, infinity above about +770 dB.
float DecibelLevel(std::int32_t db);

// 10^(db * 0.05) in double for db of 1 or more (the reference gain above
// the detector's 24 dB); infinity where its float would be infinite.
double ReferenceGainAbove(std::int32_t db);

// trunc(log10f(level) * 20f), in single precision, truncated toward zero;
// 0 (minus infinity in decibels) gives the most negative integer. Exact for
// every level DecibelLevel gives up to +24 dB, the highest a control holds.
std::int32_t LevelDecibels(float level);

// trunc(log10(gain) * 20.0), in double, for a gain ReferenceGainAbove gives
// or the float maximum that stands in for an infinite one.
std::int32_t ReferenceGainDecibels(double gain);

}  // namespace zvk_adapter
