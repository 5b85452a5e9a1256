#include "engine/tiny_flush.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace zvk {
namespace {

float Flushed(float value) {
  FlushTiny(value);
  return value;
}

TEST(TinyFlushTest, OnlyValuesStrictlyInsideTheLimitBecomeZero) {
  const float below = std::nextafter(kFlushLimit, 0.0f);
  for (float tiny : {below, -below, 1e-30f, -1e-40f, -0.0f}) EXPECT_EQ(0.0f, Flushed(tiny));
  for (float kept : {kFlushLimit, -kFlushLimit, 2e-15f, 1.0f, -0.5f}) {
    EXPECT_EQ(kept, Flushed(kept));
  }
  EXPECT_TRUE(std::isnan(Flushed(std::numeric_limits<float>::quiet_NaN())));
}

struct FlushList : ::testing::Test {
  float values[5] = {};
  float* targets[5] = {&values[0], &values[1], &values[2], &values[3], &values[4]};

  void FillTiny() {
    for (float& v : values) v = 5e-16f;
  }
};

TEST_F(FlushList, StepsThroughTheListInTurnAndWraps) {
  FillTiny();
  std::int32_t cursor = 3;
  FlushInTurn(targets, 5, cursor, 3);  // entries 3, 4, 0
  EXPECT_EQ(1, cursor);
  const float expected[5] = {0.0f, 5e-16f, 5e-16f, 0.0f, 0.0f};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(expected[i], values[i]) << i;
}

// The lists are built by the rate setup and the cursor never leaves them.
// A debug build stops on a cursor outside the list; a release build
// restarts it at the first entry.
TEST_F(FlushList, CursorOutsideTheListIsABug) {
  FillTiny();
  std::int32_t cursor = 7;
#ifdef NDEBUG
  FlushInTurn(targets, 5, cursor, 1);
  EXPECT_EQ(1, cursor);
  EXPECT_EQ(0.0f, values[0]);
  EXPECT_EQ(5e-16f, values[1]);
#else
  EXPECT_DEATH(FlushInTurn(targets, 5, cursor, 1), "cursor outside");
#endif
}

}  // namespace
}  // namespace zvk
