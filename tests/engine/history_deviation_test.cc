// The integer square root of the deviation step against the bit-pair method
// it replaces, at every place where the two could part: each square, the
// integers on either side of it, the rounding boundary r^2 + r, and the top
// of the range.
#include "engine/history_deviation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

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

TEST(HistoryDeviationTest, RoundingGoesHalfAwayFromZero) {
  // Halves, the double just below one half (where floor(x + 0.5) is 1),
  // zeros of both signs, integers beyond 2^52 and the infinities.
  struct Case {
    double x;
    double rounded;
  };
  const double infinity = std::numeric_limits<double>::infinity();
  const Case cases[] = {{0.5, 1.0},
                        {-0.5, -1.0},
                        {1.5, 2.0},
                        {2.5, 3.0},
                        {-2.5, -3.0},
                        {0.49999999999999994, 0.0},
                        {-0.49999999999999994, -0.0},
                        {0.0, 0.0},
                        {-0.0, -0.0},
                        {-0.25, -0.0},
                        {2147483647.5, 2147483648.0},
                        {4503599627370495.5, 4503599627370496.0},
                        {4503599627370497.0, 4503599627370497.0},
                        {1e300, 1e300},
                        {infinity, infinity},
                        {-infinity, -infinity}};
  for (const Case& c : cases) {
    const double actual = RoundHalfAwayFromZero(c.x);
    EXPECT_EQ(0, std::memcmp(&c.rounded, &actual, sizeof actual)) << c.x << " gave " << actual;
  }
  EXPECT_TRUE(std::isnan(RoundHalfAwayFromZero(std::numeric_limits<double>::quiet_NaN())));

  // The values the deviation rounds, a float variance times 2^31, over the
  // fixed-point range and beyond, halves among them: there the library's
  // round is exact on every platform.
  std::mt19937 random(11);
  std::uniform_real_distribution<float> exponent(-40.0f, 40.0f);
  std::uniform_int_distribution<std::int32_t> odd(0, (1 << 23) - 1);
  for (int i = 0; i < 100000; ++i) {
    const float variance = std::exp2(exponent(random));
    const float half = static_cast<float>(2 * odd(random) + 1) * 0x1p-32f;
    for (const float v : {variance, half}) {
      const double x = static_cast<double>(v) * 2147483648.0;
      const double expected = std::round(x);
      const double actual = RoundHalfAwayFromZero(x);
      ASSERT_EQ(0, std::memcmp(&expected, &actual, sizeof expected)) << x;
    }
  }
}

}  // namespace
}  // namespace zvk
