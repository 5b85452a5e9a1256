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

// Five values walked in an order of their own.
struct FlushList : ::testing::Test {
  float values[5] = {};
  const std::uint8_t order[5] = {4, 2, 0, 1, 3};

  void FillTiny() {
    for (float& v : values) v = 5e-16f;
  }
};

TEST_F(FlushList, StepsThroughTheListInTurnAndWraps) {
  FillTiny();
  std::int32_t cursor = 3;
  FlushInTurn(values, order, 5, cursor, 3);  // entries 3, 4, 0: values 1, 3, 4
  EXPECT_EQ(1, cursor);
  const float expected[5] = {5e-16f, 0.0f, 5e-16f, 0.0f, 0.0f};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(expected[i], values[i]) << i;
}

// The cursors start at 0 with the rate setup and never leave their order.
// A debug build stops on a cursor outside the list; a release build
// restarts it at the first entry.
TEST_F(FlushList, CursorOutsideTheListIsABug) {
  FillTiny();
  std::int32_t cursor = 7;
#ifdef NDEBUG
  FlushInTurn(values, order, 5, cursor, 1);
  EXPECT_EQ(1, cursor);
  EXPECT_EQ(0.0f, values[4]);
  EXPECT_EQ(5e-16f, values[0]);
#else
  EXPECT_DEATH(FlushInTurn(values, order, 5, cursor, 1), "cursor outside");
#endif
}

}  // namespace
}  // namespace zvk
