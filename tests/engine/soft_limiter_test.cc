/*
 * Checks the limiter's curve one sample at a time, then a whole block against the same samples
 * limited singly. Limit wraps a one-sample call, and MagnitudesUpToFour supplies the sweep for the
 * symmetry, slope and shape tests. From 4 upwards the result is compared with a plain scaling by
 * the last table entry.
 */
#include "engine/soft_limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/tables/soft_limiter_curve.h"

namespace zvk {
namespace {

float Limit(float a) {
  SoftLimit(&a, 1);
  return a;
}

// Magnitudes 0 to 4 in steps of 1/4096, eight points between entries.
std::vector<float> MagnitudesUpToFour() {
  std::vector<float> out;
  // Multiples of 1/4096 are exact in float, so the slope test compares against an exact input
  // step.
  for (int k = 0; k <= 4 * 4096; ++k) out.push_back(static_cast<float>(k) / 4096.0f);
  return out;
}

TEST(SoftLimiterTest, IsOddAndNeverSteeperThanUnity) {
  const std::vector<float> a = MagnitudesUpToFour();
  for (size_t k = 0; k < a.size(); ++k) {
    ASSERT_EQ(-Limit(a[k]), Limit(-a[k])) << a[k];
    if (k > 0) {
      ASSERT_LE(std::fabs(Limit(a[k]) - Limit(a[k - 1])), a[k] - a[k - 1]) << a[k];
    }
  }
}

TEST(SoftLimiterTest, ShapeUpToTheEndOfTheCurve) {
  float previous = 0.0f;
  for (float a : MagnitudesUpToFour()) {
    const float out = Limit(a);
    if (a > 0.0f && a < 1.0f / 32.0f) {
      // Small samples lose about 5.8 %.
      ASSERT_GT(out / a, 0.9420f) << a;
      ASSERT_LT(out / a, 0.9424f) << a;
    }
    // Beyond 1.9 the output may dip slightly, so only the bounds below apply there.
    if (a <= 1.9f) {
      ASSERT_GE(out, previous) << a;  // rising
    }
    ASSERT_LE(out, 1.00004f) << a;  // never far above 1 ...
    if (a >= 2.0f) {
      ASSERT_GE(out, 0.985f) << a;  // ... and close to it from 2 to 4
    }
    previous = out;
  }
  EXPECT_NEAR(1.0f, Limit(2.0f), 1e-4f);
}

TEST(SoftLimiterTest, BeyondTheCurveTheLastEntryScales) {
  // The last entry is the fraction removed, about 0.7512, so 4 gives about 0.995 but 1000 still
  // gives about 249.
  const float kept = 1.0f - softClipCurve[kSoftLimitSteps];
  EXPECT_NEAR(0.2487619f, kept, 1e-7f);
  for (float a : {4.0f, 4.5f, -7.0f, 1000.0f, -1e30f}) {
    EXPECT_EQ(a - softClipCurve[kSoftLimitSteps] * a, Limit(a)) << a;
    EXPECT_NEAR(kept, Limit(a) / a, 1e-6f) << a;
  }
  EXPECT_TRUE(std::isnan(Limit(std::numeric_limits<float>::quiet_NaN())));
  EXPECT_EQ(0.0f, Limit(0.0f));
}

TEST(SoftLimiterTest, WholeBlockAsSampleBySample) {
  std::vector<float> block;
  // Runs from -4.92 to 4.92, so one block crosses zero and both ends of the curve.
  for (int k = -40; k <= 40; ++k) block.push_back(0.123f * static_cast<float>(k));
  std::vector<float> limited = block;
  SoftLimit(limited.data(), static_cast<std::int32_t>(limited.size()));
  for (size_t k = 0; k < block.size(); ++k) EXPECT_EQ(Limit(block[k]), limited[k]) << k;
}

}  // namespace
}  // namespace zvk
