// The integer square root of the deviation step against the bit-pair method
// it replaces, at every place where the two could part: each square, the
// integers on either side of it, the rounding boundary r^2 + r, and the top
// of the range.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/history_deviation.h"

namespace zvk {
namespace {

// floor(sqrt(m)) by bit pairs, 2^30 down to 2^0; remainder m - root^2.
std::uint32_t BitPairSqrt(std::uint32_t m, std::uint32_t& remainder) {
  std::uint32_t root = 0;
  for (std::uint32_t bit = 1u << 30; bit != 0; bit >>= 2) {
    if (m >= root + bit) {
      m -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
  }
  remainder = m;
  return root;
}

void ExpectSameRoot(std::uint32_t m) {
  std::uint32_t expectedRemainder = 0;
  std::uint32_t remainder = 0;
  const std::uint32_t expected = BitPairSqrt(m, expectedRemainder);
  ASSERT_EQ(expected, IntegerSqrt(m, remainder)) << "m = " << m;
  ASSERT_EQ(expectedRemainder, remainder) << "m = " << m;
}

TEST(HistoryDeviationTest, IntegerSqrtEqualsTheBitPairMethod) {
  constexpr std::uint32_t kTop = 0x7fffffffu;
  for (std::uint32_t r = 0; r <= 46340; ++r) {
    const std::uint32_t square = r * r;
    for (std::uint32_t m : {square, square + r, square + r + 1, square + 2 * r}) {
      if (m <= kTop) ExpectSameRoot(m);
    }
    if (square > 0) ExpectSameRoot(square - 1);
  }
  for (std::uint32_t m = kTop - 100000; m != kTop; ++m) ExpectSameRoot(m);
  ExpectSameRoot(kTop);
}

}  // namespace
}  // namespace zvk
