#include "engine/fixed_reciprocal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace zvk {
namespace {

std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// 1/|x| truncated to 23 - n fractional bits and saturated at 2^23 - 1
// steps, with the sign of x. The double quotient is close enough to floor
// exactly: its fractional part is a multiple of 2^-24 below 2^24.
float ClosedForm(int n, float x) {
  const double magnitude = std::fabs(static_cast<double>(x));
  double steps = std::floor(std::ldexp(1.0, 23 - n) / magnitude);
  const double maxSteps = std::ldexp(1.0, 23) - 1.0;
  if (!(steps <= maxSteps)) steps = maxSteps;  // also catches x = 0
  const float result = static_cast<float>(std::ldexp(steps, n - 23));
  return std::signbit(x) && x != 0.0f ? -result : result;
}

struct KnownValue {
  int n;
  float x;
  float expected;
};

TEST(FixedReciprocalTest, KnownValuesAreExact) {
  const float inf = std::numeric_limits<float>::infinity();
  const KnownValue cases[] = {
      {11, 4.0f, 0.25f},
      {11, 3.0f, 0.333251953125f},
      {11, 0.001f, 999.999755859375f},  // truncated, not 1000
      {11, -2.0f, -0.5f},
      {11, 0.0f, 2047.999755859375f},   // saturated
      {11, -0.0f, 2047.999755859375f},  // negative zero saturates positive
      {11, 64.0f, 0.015625f},
      {0, 1.0f, 0.99999988079071044921875f},  // 1 - 2^-23
      {0, 2.0f, 0.5f},
      {0, 0.5f, 0.99999988079071044921875f},  // saturated
      {0, 3.0f, 0.333333253860473632812f},
      {0, 0.0f, 0.99999988079071044921875f},
      {23, 1.0f, 1.0f},
      {23, 0.0f, 8388607.0f},
      {11, inf, 0.0f},
      {11, -inf, -0.0f},
      {11, 3.0e38f, 0.0f},  // |x| * 2^11 overflows to infinity
      {11, -3.0e38f, -0.0f},
  };
  for (const KnownValue& c : cases) {
    EXPECT_EQ(Bits(FixedReciprocal(c.n, c.x)), Bits(c.expected))
        << "n=" << c.n << " x=" << c.x << " got " << FixedReciprocal(c.n, c.x);
  }
}

// Every caller passes 0 or 11 integer bits. A debug build stops on a count
// outside the format; a release build clamps it to 0..23.
TEST(FixedReciprocalTest, IntegerBitsOutsideTheFormatAreABug) {
#ifdef NDEBUG
  EXPECT_EQ(Bits(FixedReciprocal(-1, 3.0f)), Bits(FixedReciprocal(0, 3.0f)));
  EXPECT_EQ(Bits(FixedReciprocal(30, 3.0f)), Bits(FixedReciprocal(23, 3.0f)));
#else
  EXPECT_DEATH(FixedReciprocal(-1, 3.0f), "outside 0..23");
  EXPECT_DEATH(FixedReciprocal(24, 3.0f), "outside 0..23");
#endif
}

TEST(FixedReciprocalTest, NotANumberGivesNegativeZero) {
  const float nans[] = {std::numeric_limits<float>::quiet_NaN(),
                        -std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::signaling_NaN()};
  for (int n : {0, 11, 23}) {
    for (float x : nans) EXPECT_EQ(Bits(FixedReciprocal(n, x)), Bits(-0.0f)) << "n=" << n;
  }
}

// Random bit patterns cover every exponent; the narrow range exercises
// arguments whose quotients use all 23 bits.
TEST(FixedReciprocalTest, MatchesClosedFormOnRandomArguments) {
  std::mt19937 rng(20261222);
  std::uniform_int_distribution<std::uint32_t> anyBits;
  for (int n : {0, 1, 2, 5, 11, 12, 22, 23}) {
    std::uniform_real_distribution<float> exponent(static_cast<float>(-n - 2),
                                                   static_cast<float>(25 - n));
    int mismatches = 0;
    for (int i = 0; i < 100000; ++i) {
      float x = std::bit_cast<float>(anyBits(rng));
      if (std::isnan(x)) continue;
      if (i % 2 == 0) x = std::copysign(std::exp2(exponent(rng)), x);
      if (Bits(FixedReciprocal(n, x)) != Bits(ClosedForm(n, x)) && ++mismatches <= 5) {
        ADD_FAILURE() << "n=" << n << " x=" << x << " got " << FixedReciprocal(n, x) << " want "
                      << ClosedForm(n, x);
      }
    }
    EXPECT_EQ(mismatches, 0) << "n=" << n;
  }
}

TEST(FixedReciprocalTest, NeverExceedsTheExactReciprocal) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> range(1.01f, 100.01f);
  for (int i = 0; i < 10000; ++i) {
    const float x = range(rng);
    const double exact = 1.0 / static_cast<double>(x);
    const double result = FixedReciprocal(0, x);
    EXPECT_LE(result, exact);
    EXPECT_GT(result, exact - std::ldexp(1.0, -23)) << x;
  }
}

}  // namespace
}  // namespace zvk
