#include "engine/multiband.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/engine_state.h"
#include "engine/rate_record.h"
#include "engine/soft_limiter.h"

namespace zvk {
namespace {

// Bands of one section each: b0, c1, b1, c2, b2.
constexpr float kPassThrough[kSectionFloats] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
constexpr float kOneSampleDelay[kSectionFloats] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

// A rate record built by hand: every band silent (no sections) unless a
// test gives it a table, adaptation switched off unless a test sets a step.
class MultibandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core = EngineCore{};
    rc = RateRecord{};
    ResetEngine(core);
    core.rateRecord = &rc;
    core.limiterEnabled = 0;
    for (BandFilter& band : rc.bands) band = BandFilter{nullptr, 0};
    rc.sumEnvRelease = 0.9f;
    rc.bandEnvRelease = 0.8f;
    rc.gainAdaptStep = 0.0f;
    ResetMultiband(rc.multiband);  // band gains 1, states cleared
  }

  void UseBand(int j, const float* table) {
    rc.bands[j].coefficients = table;
    rc.bands[j].sectionCount = 1;
  }

  std::vector<float> Run(std::vector<float> block, float mix, float gain) {
    const int n = static_cast<int>(block.size());
    std::vector<float> mixCurve(n, mix);
    std::vector<float> gainCurve(n, gain);
    scratch.assign(14 * n + 1, 0.0f);
    MultibandSection(core, block.data(), mixCurve.data(), gainCurve.data(), scratch.data(), n);
    return block;
  }

  EngineCore core{};
  RateRecord rc{};
  std::vector<float> scratch;
};

TEST_F(MultibandTest, AtZeroMixTheBandsAddUpWithTheGainCurveAlone) {
  UseBand(0, kPassThrough);
  UseBand(1, kOneSampleDelay);
  rc.gainAdaptStep = 0.01f;
  const std::vector<float> in = {0.25f, -0.5f, 0.125f, 0.75f, 0.0f, -0.25f};
  const std::vector<float> out = Run(in, 0.0f, 1.0f);
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(in[i] + (i == 0 ? 0.0f : in[i - 1]), out[i]) << i;
  }
  // The adaptation still ran.
  EXPECT_NE(1.0f, rc.multiband.bandGain[1]);
  EXPECT_GT(rc.multiband.bandEnvelope[1], 0.0f);
  EXPECT_GT(rc.multiband.sumEnvelope, 0.0f);
}

TEST_F(MultibandTest, FullMixAppliesEachBandsOffsetAndScale) {
  // With the adaptation frozen each band gain stays at 1.0, so band k ends
  // up at (bandOffset[k] + bandScale[k] * 1.0 (x2 for band 4) + 1) * gain.
  struct Case {
    int band;
    float factor;
  };
  const Case cases[] = {{0, 0.04f}, {1, 1.372f}, {2, 1.872f}, {3, 1.99f}, {4, 4.09f}, {5, 2.59f}};
  for (const Case& c : cases) {
    SetUp();
    UseBand(c.band, kPassThrough);
    const std::vector<float> out = Run({0.125f, -0.25f, 0.0625f, 0.1f}, 1.0f, 0.5f);
    EXPECT_NEAR(0.125f * c.factor * 0.5f, out[0], 1e-6f) << "band " << c.band;
    EXPECT_NEAR(-0.25f * c.factor * 0.5f, out[1], 1e-6f) << "band " << c.band;
    EXPECT_EQ(1.0f, rc.multiband.bandGain[c.band]);
  }
}

TEST_F(MultibandTest, ExtraBandPassesWithTheGainCurveOnlyWhileSwitchedOn) {
  UseBand(6, kOneSampleDelay);
  rc.multiband.sectionState[12].s1 = 0.5f;  // pending output of band 6
  const std::vector<float> in = {0.25f, 0.125f, -0.5f, 0.0f};

  // Off: no band-6 content, and its filter state waits.
  std::vector<float> out = Run(in, 1.0f, 2.0f);
  for (float v : out) EXPECT_EQ(0.0f, v);
  EXPECT_EQ(0.5f, rc.multiband.sectionState[12].s1);

  core.extraBandEnabled = 1;
  out = Run(in, 1.0f, 2.0f);
  EXPECT_EQ(0.5f * 2.0f, out[0]);
  EXPECT_EQ(0.25f * 2.0f, out[1]);
  EXPECT_EQ(0.125f * 2.0f, out[2]);
  EXPECT_EQ(-0.5f * 2.0f, out[3]);
  EXPECT_EQ(0.0f, rc.multiband.sectionState[12].s1);
}

TEST_F(MultibandTest, SoftLimiterTakesTheMixOnlyWhileSwitchedOn) {
  // Band 0 alone at zero mix and unit gain hands the block through, so the
  // output is the limiter's output for the block itself.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> in = {0.0f, 1e-6f, -0.5f, 1.75f, 2.0f, -3.99f, 4.0f, 1000.0f, nan};
  std::vector<float> limited = in;
  SoftLimit(limited.data(), static_cast<std::int32_t>(limited.size()));

  UseBand(0, kPassThrough);
  core.limiterEnabled = 1;
  const std::vector<float> on = Run(in, 0.0f, 1.0f);
  for (size_t i = 0; i + 1 < in.size(); ++i) EXPECT_EQ(limited[i], on[i]) << i;
  EXPECT_TRUE(std::isnan(on.back()));

  // Off (as SetUp leaves it): the sum passes as it is.
  SetUp();
  UseBand(0, kPassThrough);
  const std::vector<float> off = Run(in, 0.0f, 1.0f);
  for (size_t i = 0; i + 1 < in.size(); ++i) EXPECT_EQ(in[i], off[i]) << i;
}

TEST_F(MultibandTest, SumEnvelopeAttacksAtOnceAndReleases) {
  // Band 1 weighs 0.2 in the sum: 2.5 in gives 0.5 at once.
  UseBand(1, kPassThrough);
  Run({2.5f, 0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 1.0f);
  float expected = 2.5f * 0.2f;
  for (int i = 0; i < 4; ++i) expected = expected * 0.9f;
  EXPECT_EQ(expected, rc.multiband.sumEnvelope);
}

// The floats of the multi-band state in the order short blocks flush them,
// written out by field.
std::vector<float*> FlushOrder(MultibandState& m) {
  std::vector<float*> order = {&m.sumEnvelope};
  for (float& envelope : m.bandEnvelope) order.push_back(&envelope);
  for (float& gain : m.bandGain) order.push_back(&gain);
  for (BiquadState& state : m.sectionState) {
    order.push_back(&state.s1);
    order.push_back(&state.s2);
  }
  return order;
}

TEST_F(MultibandTest, NormalBlocksFlushEveryFloat) {
  const std::vector<float*> all = FlushOrder(rc.multiband);
  ASSERT_EQ(static_cast<std::size_t>(kMultibandFloats), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) *all[i] = i % 2 == 0 ? 5e-16f : -5e-16f;
  rc.multiband.sectionState[3].s2 = 2e-15f;  // above the limit: kept
  rc.multiband.flushCursor = 17;
  Run(std::vector<float>(4, 0.0f), 0.0f, 1.0f);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == &rc.multiband.sectionState[3].s2) continue;
    EXPECT_EQ(0.0f, *all[i]) << "float " << i;
  }
  EXPECT_EQ(2e-15f, rc.multiband.sectionState[3].s2);
  EXPECT_EQ(0, rc.multiband.flushCursor);
}

TEST_F(MultibandTest, EmptyBlocksFlushThreeFloatsInTurnInTheirOrder) {
  // A block of no frames changes no state but the flush's, so the turn
  // shows exactly: the sum envelope, the band envelopes, the band gains,
  // then each section state's two floats, three per block, wrapping round.
  const std::vector<float*> order = FlushOrder(rc.multiband);
  for (float* value : order) *value = 5e-16f;
  for (int call = 0; call < 13; ++call) {
    Run({}, 0.0f, 1.0f);
    const int swept = 3 * (call + 1);
    EXPECT_EQ(swept % kMultibandFloats, rc.multiband.flushCursor);
    for (int i = 0; i < kMultibandFloats; ++i) {
      ASSERT_EQ(i < swept ? 0.0f : 5e-16f, *order[i]) << "call " << call << " float " << i;
    }
  }
  *order[0] = 5e-16f;
  *order[3] = 5e-16f;
  Run({}, 0.0f, 1.0f);
  EXPECT_EQ(0.0f, *order[0]) << "the turn starts over";
  EXPECT_EQ(5e-16f, *order[3]);
}

TEST_F(MultibandTest, ShortBlocksFlushThreeSectionFloatsInTurn) {
  // The silent bands leave their section states alone, so only the flush
  // changes them.
  for (BiquadState& s : rc.multiband.sectionState) s = {5e-16f, -5e-16f};
  const std::vector<float*> order = FlushOrder(rc.multiband);
  const int firstSection = 13;  // sectionState[0].s1 in the flush order
  for (int call = 0; call < 8; ++call) {
    Run(std::vector<float>(call % 4, 0.0f), 0.0f, 1.0f);  // 0 to 3 frames
    const int swept = 3 * (call + 1);
    EXPECT_EQ(swept % kMultibandFloats, rc.multiband.flushCursor);
    for (int i = firstSection; i < kMultibandFloats; ++i) {
      EXPECT_EQ(i < swept ? 0.0f : (i % 2 == 1 ? 5e-16f : -5e-16f), *order[i])
          << "call " << call << " float " << i;
    }
  }
  for (int call = 8; call < 13; ++call) Run({0.0f}, 0.0f, 1.0f);
  EXPECT_EQ(0, rc.multiband.flushCursor);  // 13 calls cover all 39 floats
  for (int i = firstSection; i < kMultibandFloats; ++i) EXPECT_EQ(0.0f, *order[i]);
}

TEST_F(MultibandTest, EmptyBlockWritesNothingAndKeepsFilterState) {
  UseBand(0, kOneSampleDelay);
  rc.multiband.sectionState[0] = {0.375f, 0.0f};
  float sentinel = 7.0f;
  const float mix = 1.0f;
  const float gain = 1.0f;
  MultibandSection(core, &sentinel, &mix, &gain, scratch.data(), 0);
  EXPECT_EQ(7.0f, sentinel);
  EXPECT_EQ(0.375f, rc.multiband.sectionState[0].s1);
  EXPECT_EQ(1.0f, rc.multiband.bandGain[0]);
  EXPECT_EQ(3, rc.multiband.flushCursor);
}

}  // namespace
}  // namespace zvk
