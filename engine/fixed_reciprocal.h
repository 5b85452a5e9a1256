// The engine's one reciprocal: 1/|x| as a fixed-point quotient with n
// integer bits, truncated and saturated, carrying the sign of x.
#pragma once

#include <cstdint>

namespace zvk {

float FixedReciprocal(std::int32_t n, float x);

}  // namespace zvk
