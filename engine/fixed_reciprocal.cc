#include "engine/fixed_reciprocal.h"

#include <cassert>
#include <cmath>

namespace zvk {
namespace {

// 2^k as a float, exact for 0 <= k <= 23.
float PowerOfTwo(std::int32_t k) { return static_cast<float>(std::int32_t{1} << k); }

}  // namespace

// Restoring division of 1 by |x| * 2^n, 23 quotient bits. Every step is
// exact in single precision, so the quotient is floor(2^(23-n) / |x|),
// saturated at 2^23 - 1, and the result is that quotient times 2^(n-23).
float FixedReciprocal(std::int32_t n, float x) {
  // The format has 0 to 23 integer bits. Every caller passes a constant in
  // range; a release build still keeps the shifts below defined.
  assert(n >= 0 && n <= 23 && "FixedReciprocal: n outside 0..23 integer bits");
  if (n < 0) n = 0;
  if (n > 23) n = 23;

  const bool negative = x < 0.0f || std::isnan(x);  // -0.0 counts as positive
  float divisor = std::fabs(x);
  if (n > 0) divisor = divisor * (PowerOfTwo((n + 1) / 2) * PowerOfTwo(n / 2));

  float remainder = 1.0f;
  float quotient = 0.0f;
  for (int bit = 0; bit < 23; ++bit) {
    remainder = remainder * 2.0f;
    quotient = quotient * 2.0f;
    if (remainder >= divisor) {
      remainder = remainder - divisor;
      quotient = quotient + 1.0f;
    }
  }
  if (negative) quotient = -quotient;

  return quotient * (1.0f / PowerOfTwo((24 - n) / 2)) * (1.0f / PowerOfTwo((23 - n) / 2));
}

}  // namespace zvk
