#include "engine/level_detector.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/fixed_reciprocal.h"

namespace zvk {
namespace {

std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// {1, -1} with a zero state passes its input through unchanged
// (y = x + 0, s = x - y = 0), so the raw envelopes and the held gain value
// become visible.
constexpr float kPassThrough[2] = {1.0f, -1.0f};
// The 0.2 Hz and 2.05 Hz pairs of the 48000 Hz setup.
constexpr float kSlow48k[2] = {1.3089798e-05f, 0.99997383f};
constexpr float kFast48k[2] = {0.0001341542f, 0.9997317f};

// A detector with its default settings and a hand-attached block.
struct DetectorFixture : ::testing::Test {
  LevelDetector detector{};
  DetectorBlock block{};

  void SetUp() override {
    detector.enabled = 1;
    detector.sensitivity = 0.78f;
    detector.level = 1.0f;
    detector.ceiling = 0.88f;
    detector.fixedMix = 1.0f;
    detector.mixOffset = 0.0f;
    detector.referenceScale = 1.0f;
    Attach(kPassThrough, kPassThrough);
  }

  void Attach(const float* slow, const float* fast) {
    detector.block = &block;
    block.slowPole = slow;
    block.fastPole = fast;
    block.state.referenceEnvelope = 0.0f;
    block.state.primaryEnvelope = 0.0f;
    block.state.gain = fast == kPassThrough ? 0.0f : fast[1];
    block.state.flushCursor = 0;
    ApplyDetectorSettings(detector, detector);
  }

  // One block; the outputs land in the members below.
  void Run(const std::vector<float>& primary, const std::vector<float>& reference) {
    const int n = static_cast<int>(primary.size());
    mix.assign(n, -1.0f);
    gain.assign(n, -1.0f);
    work.assign(2 * n, -1.0f);
    RunDetector(detector, primary.data(), reference.data(), mix.data(), gain.data(), work.data(),
                n);
  }
  float ReferenceEnvelope(int i) const { return work[i]; }
  float PrimaryEnvelope(int i) const { return work[mix.size() + i]; }

  std::vector<float> mix, gain, work;
};

TEST_F(DetectorFixture, DefaultsDeriveTheListedValues) {
  EXPECT_EQ(Bits(block.thresholdScale), Bits(0.25f));
  EXPECT_EQ(Bits(block.mixThreshold), Bits(0.099850014f));
  EXPECT_EQ(Bits(block.mixThresholdInverse), Bits(10.014893f));
  EXPECT_EQ(Bits(block.gainThreshold), Bits(0.061093763f));
  EXPECT_EQ(Bits(block.gainThresholdInverse), Bits(16.368164f));
  EXPECT_EQ(Bits(block.primaryCeiling), Bits(0.36153847f));
}

TEST_F(DetectorFixture, FullLevelAndSensitivitySaturateTheGainInverse) {
  detector.sensitivity = 1.0f;
  SetDetectorLevel(detector, 16.0f);
  EXPECT_EQ(Bits(block.thresholdScale), Bits(0.015625f));
  EXPECT_EQ(Bits(block.gainThreshold), Bits(0.00048828125f));
  EXPECT_EQ(Bits(block.gainThresholdInverse), Bits(2047.999755859375f));
  EXPECT_EQ(Bits(block.mixThreshold), Bits(0.23000002f * 0.015625f));
  EXPECT_EQ(Bits(block.mixThresholdInverse), Bits(FixedReciprocal(11, block.mixThreshold)));
}

TEST_F(DetectorFixture, LevelIsClampedAndZeroLevelSaturatesTheScale) {
  struct Case {
    float in, stored;
  };
  const Case cases[] = {{20.0f, 16.0f},
                        {16.0f, 16.0f},
                        {4.0f, 4.0f},
                        {-3.0f, 0.0f},
                        {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
  for (const Case& c : cases) {
    SetDetectorLevel(detector, c.in);
    EXPECT_EQ(Bits(detector.level), Bits(c.stored)) << c.in;
    EXPECT_EQ(Bits(block.thresholdScale), Bits(FixedReciprocal(11, 4.0f * c.stored)));
  }
  EXPECT_EQ(Bits(block.thresholdScale), Bits(2047.999755859375f));
}

TEST_F(DetectorFixture, DetachedLevelOnlyStoresTheSetting) {
  detector.block = nullptr;
  DetectorBlock before;
  std::memcpy(&before, &block, sizeof block);
  SetDetectorLevel(detector, 20.0f);
  EXPECT_EQ(detector.level, 16.0f);
  SetDetectorLevel(detector, -3.0f);
  EXPECT_EQ(detector.level, 0.0f);
  EXPECT_EQ(std::memcmp(&before, &block, sizeof block), 0);
}

TEST_F(DetectorFixture, ApplySettingsClampsEverySettingButReferenceScale) {
  LevelDetector source{};
  source.enabled = 5;
  source.sensitivity = 2.0f;
  source.level = 20.0f;
  source.ceiling = -1.0f;
  source.fixedMix = std::numeric_limits<float>::quiet_NaN();
  source.mixOffset = 1.5f;
  source.referenceScale = 3.5f;
  ApplyDetectorSettings(detector, source);
  EXPECT_EQ(detector.enabled, 5);
  EXPECT_EQ(detector.sensitivity, 1.0f);
  EXPECT_EQ(detector.level, 16.0f);
  EXPECT_EQ(detector.ceiling, 0.0f);
  EXPECT_EQ(Bits(detector.fixedMix), Bits(0.0f));
  EXPECT_EQ(detector.mixOffset, 1.0f);
  EXPECT_EQ(detector.referenceScale, 3.5f);
  EXPECT_EQ(detector.block, &block);
  // Thresholds end up derived from the new level, not the old scale.
  EXPECT_EQ(Bits(block.gainThreshold), Bits(0.00048828125f));
  EXPECT_EQ(Bits(block.primaryCeiling), Bits(0.1923077f));
}

TEST_F(DetectorFixture, MixCurveRisesAboveThresholdAndClipsAtOne) {
  detector.mixOffset = 0.25f;
  const float t = block.mixThreshold;
  Run({0, 0, 0, 0}, {t, -0.15f, 0.5f, 0.0f});
  EXPECT_EQ(mix[0], 0.25f);  // at the threshold: resting value
  EXPECT_EQ(Bits(mix[1]), Bits((0.15f * block.mixThresholdInverse - 1.0f) * 0.316f + 0.25f));
  EXPECT_EQ(mix[2], 1.0f);
  EXPECT_EQ(mix[3], 0.25f);
  EXPECT_EQ(ReferenceEnvelope(1), 0.15f);  // rectified
}

TEST_F(DetectorFixture, ReferenceScaleMultipliesTheRectifiedReference) {
  detector.referenceScale = 0.5f;
  Run({0.0f, -0.3f}, {-0.8f, 0.2f});
  EXPECT_EQ(ReferenceEnvelope(0), 0.4f);
  EXPECT_EQ(ReferenceEnvelope(1), 0.1f);
  EXPECT_EQ(PrimaryEnvelope(0), 0.0f);
  EXPECT_EQ(PrimaryEnvelope(1), 0.3f);
}

TEST_F(DetectorFixture, GainFollowsReferenceWhilePrimaryIsQuietAndCapsAtFour) {
  Run({0, 0, 0, 0}, {0.2f, 0.01f, 1.0f, 0.1f});
  EXPECT_EQ(Bits(gain[0]), Bits(0.2f * 16.368164f));
  EXPECT_EQ(Bits(gain[1]), Bits(gain[0]));  // below gainThreshold: held
  EXPECT_EQ(gain[2], 4.0f);
  EXPECT_EQ(Bits(gain[3]), Bits(0.1f * 16.368164f));
}

// w is held within a block while the primary is loud, and restarts at 1.0
// in the next block.
TEST_F(DetectorFixture, HeldGainValueInsideABlockOnly) {
  const float c = block.primaryCeiling;
  Run({0.0f, 0.0f, c, 0.9f, 0.5f}, {0.2f, 0.15f, 0.2f, 0.2f, 0.2f});
  const float reached = 0.15f * 16.368164f;
  EXPECT_EQ(Bits(gain[1]), Bits(reached));
  EXPECT_EQ(Bits(gain[2]), Bits(reached));  // primary at the ceiling holds too
  EXPECT_EQ(Bits(gain[3]), Bits(reached));
  EXPECT_EQ(Bits(gain[4]), Bits(reached));

  Run({0.9f, 0.9f, 0.9f}, {0.2f, 0.2f, 0.2f});
  for (float value : gain) EXPECT_EQ(value, 1.0f);
}

// Both envelopes start settled (reference 0.5, primary 0.9 or 0.1) and the
// gain smoother high: a loud primary holds w at 1.0 for the whole block, so
// the curve falls; a quiet one lets w follow the reference, so it rises.
TEST_F(DetectorFixture, LoudPrimaryHoldsUnityAndPullsTheGainCurveDown) {
  struct Case {
    float primary;
    bool falls;
  };
  for (const Case c : {Case{0.9f, true}, Case{0.1f, false}}) {
    Attach(kSlow48k, kFast48k);
    block.state.referenceEnvelope = 0.5f - kSlow48k[0] * 0.5f;
    block.state.primaryEnvelope = c.primary - kSlow48k[0] * c.primary;
    block.state.gain = 3.0f;
    Run(std::vector<float>(64, c.primary), std::vector<float>(64, 0.5f));
    ASSERT_GT(ReferenceEnvelope(63), block.gainThreshold);
    if (c.falls) {
      ASSERT_GE(PrimaryEnvelope(0), block.primaryCeiling);
      EXPECT_LT(gain[63], gain[0]);
      EXPECT_GT(gain[63], 1.0f);
    } else {
      EXPECT_GT(gain[63], gain[0]);
    }
  }
}

struct OffCase {
  const char* name;
  std::int32_t enabled;
  float sensitivity;
  float expectedMix;
};

// Without rectification the reference envelope is 0; the resting mix value
// depends on the switch only.
TEST_F(DetectorFixture, UnrectifiedReferenceRestsTheMixCurve) {
  const OffCase cases[] = {
      {"detector off", 0, 0.78f, 0.6f},
      {"sensitivity 0", 1, 0.0f, 0.3f},
      {"sensitivity NaN", 1, std::numeric_limits<float>::quiet_NaN(), 0.3f},
  };
  for (const OffCase& c : cases) {
    SCOPED_TRACE(c.name);
    detector.enabled = c.enabled;
    detector.sensitivity = c.sensitivity;
    detector.fixedMix = 0.6f;
    detector.mixOffset = 0.3f;
    Run({0.0f, 0.0f}, {0.9f, -0.9f});
    EXPECT_EQ(ReferenceEnvelope(0), 0.0f);
    EXPECT_EQ(ReferenceEnvelope(1), 0.0f);
    EXPECT_EQ(mix[0], c.expectedMix);
    EXPECT_EQ(mix[1], c.expectedMix);
    EXPECT_EQ(gain[0], 1.0f);
  }
}

// A two-tap average {0.5, 0} carries half the last sample into the next
// block, so a switched-off detector still sees the envelope left behind.
TEST_F(DetectorFixture, SwitchedOffDetectorFollowsTheDecayingEnvelopeFirst) {
  static constexpr float kTwoTap[2] = {0.5f, 0.0f};
  Attach(kTwoTap, kPassThrough);
  Run({0.0f, 0.0f}, {0.3f, 0.3f});
  EXPECT_EQ(ReferenceEnvelope(1), 0.3f);

  detector.enabled = 0;
  detector.fixedMix = 0.75f;
  Run({0.0f, 0.0f}, {0.3f, 0.3f});
  EXPECT_EQ(ReferenceEnvelope(0), 0.15f);
  EXPECT_EQ(Bits(mix[0]), Bits((0.15f * block.mixThresholdInverse - 1.0f) * 0.316f));
  EXPECT_EQ(ReferenceEnvelope(1), 0.0f);
  EXPECT_EQ(mix[1], 0.75f);
}

// With the 48000 Hz smoothers, a steady reference of 0.2 and a silent
// primary settle both curves near 0.2 * gainThresholdInverse and
// (0.2 * mixThresholdInverse - 1) * 0.316. The stored pairs give the
// smoothers a DC gain of 2a / (1 - b), slightly above 1, hence the margins.
TEST_F(DetectorFixture, ConstantReferenceSettlesBothCurves) {
  Attach(kSlow48k, kFast48k);
  const std::vector<float> primary(64, 0.0f), reference(64, 0.2f);
  for (int block = 0; block < 12000; ++block) Run(primary, reference);  // 16 s
  EXPECT_NEAR(ReferenceEnvelope(63), 0.2f, 5e-4f);
  EXPECT_NEAR(gain[63], 0.2f * 16.368164f, 0.01f);
  EXPECT_NEAR(mix[63], (0.2f * 10.014893f - 1.0f) * 0.316f, 2e-3f);
  EXPECT_NEAR(mix[63], 0.317f, 2e-3f);
  for (int i = 1; i < 64; ++i) EXPECT_NEAR(gain[i], gain[0], 1e-5f);
}

TEST_F(DetectorFixture, RotatingFlushChecksOneStatePerCall) {
  const float tiny = 5e-16f;
  block.state.referenceEnvelope = tiny;
  block.state.primaryEnvelope = -tiny;
  block.state.gain = tiny;
  Run({}, {});
  EXPECT_EQ(block.state.referenceEnvelope, 0.0f);
  EXPECT_EQ(block.state.primaryEnvelope, -tiny);
  EXPECT_EQ(block.state.gain, tiny);
  Run({}, {});
  EXPECT_EQ(block.state.primaryEnvelope, 0.0f);
  EXPECT_EQ(block.state.gain, tiny);
  Run({}, {});
  EXPECT_EQ(block.state.gain, 0.0f);
  EXPECT_EQ(block.state.flushCursor, 0);

  // Only values strictly inside (-1e-15, 1e-15) are flushed.
  block.state.referenceEnvelope = 2e-15f;
  block.state.primaryEnvelope = 1e-15f;
  block.state.gain = -1e-15f;
  for (int i = 0; i < 3; ++i) Run({}, {});
  EXPECT_EQ(block.state.referenceEnvelope, 2e-15f);
  EXPECT_EQ(block.state.primaryEnvelope, 1e-15f);
  EXPECT_EQ(block.state.gain, -1e-15f);
}

}  // namespace
}  // namespace zvk
