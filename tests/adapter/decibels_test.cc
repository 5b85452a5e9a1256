// The decibel table against the C run-time it replaces: every level a host
// can set is the one glibc's pow gives (so no stream changes), and the
// table's own check is the design script's (ctest design_decibels_check).
#include "adapter/decibels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

#if defined(__GLIBC__)
TEST(DecibelTable, LevelsAreWhatGlibcPowGives) {
  for (std::int32_t db = -2000; db <= 2000; ++db) {
    const float libm = static_cast<float>(std::pow(10.0, static_cast<double>(db) * 0.05));
    ASSERT_EQ(zvk_adapter::DecibelLevel(db), libm) << db << " dB";
    if (db >= 1) {
      ASSERT_EQ(static_cast<float>(zvk_adapter::ReferenceGainAbove(db)), libm) << db << " dB";
    }
  }
}
#endif

TEST(DecibelTable, EndsAndArgumentsOutsideTheTable) {
  EXPECT_EQ(zvk_adapter::DecibelLevel(std::numeric_limits<std::int32_t>::min()), 0.0f);
  EXPECT_EQ(zvk_adapter::DecibelLevel(std::numeric_limits<std::int32_t>::max()),
            std::numeric_limits<float>::infinity());
  EXPECT_EQ(zvk_adapter::ReferenceGainAbove(std::numeric_limits<std::int32_t>::max()),
            std::numeric_limits<double>::infinity());
  EXPECT_EQ(zvk_adapter::LevelDecibels(0.0f), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(zvk_adapter::LevelDecibels(1.0f), 0);
  // The float maximum stands in for a reference gain whose float is infinite.
  EXPECT_EQ(zvk_adapter::ReferenceGainDecibels(std::numeric_limits<float>::max()), 770);
  // A level no host setting gives falls back to the rule itself.
  EXPECT_EQ(zvk_adapter::LevelDecibels(0.5f), -6);
  EXPECT_EQ(zvk_adapter::ReferenceGainDecibels(100.0), 40);
}

}  // namespace
