/*
 * Exercises the engine's control setters and getters, from range clamping and raw switch values to
 * the numbers derived from them. The fixture resets a core and starts with no detector block.
 * AttachBlock then connects one, after which changes to sensitivity, ceiling and level also reach
 * the thresholds in that block. Expected floats are mostly compared by bit pattern, so a result
 * that differs only in its last bit still fails.
 */
#include "engine/controls.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "engine/fixed_reciprocal.h"
#include "engine/level_detector.h"

namespace zvk {
namespace {

// Bit patterns separate 0.0 from -0.0, which == treats as equal.
std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct ControlsFixture : ::testing::Test {
  EngineCore core{};
  DetectorBlock block{};

  void SetUp() override { ResetEngine(core); }

  // Passes the detector as both target and source, so the settings already in the core stay and
  // only the values derived from them are written to the block. Call it after ResetEngine.
  void AttachBlock() {
    core.detector.block = &block;
    ApplyDetectorSettings(core.detector, core.detector);
  }
};

// One row per float control with the range 0 to maximum. The shared loop relies on 0.5 lying
// inside that range.
struct LevelControl {
  const char* name;
  void (*set)(EngineCore&, float);
  float (*get)(const EngineCore&);
  float maximum;
};

const LevelControl kLevelControls[] = {
    {"inputGain", SetInputGain, GetInputGain, 1.0f},
    {"postGain", SetPostGain, GetPostGain, 1.0f},
    {"bypassGain", SetBypassGain, GetBypassGain, 1.0f},
    {"fixedMix", SetFixedMix, GetFixedMix, 1.0f},
    {"mixOffset", SetMixOffset, GetMixOffset, 1.0f},
    {"sensitivity", SetSensitivity, GetSensitivity, 1.0f},
    {"ceiling", SetCeiling, GetCeiling, 1.0f},
    {"level", SetLevel, GetLevel, 16.0f},
};

TEST_F(ControlsFixture, LevelSettersClamp) {
  // The detached pass must come first, because AttachBlock leaves the block connected for the rest
  // of the test.
  for (bool attached : {false, true}) {
    if (attached) AttachBlock();
    for (const LevelControl& control : kLevelControls) {
      SCOPED_TRACE(control.name);
      const float m = control.maximum;
      // For level, m is 16, so 24 is stored as 16; for the others 1.5 becomes 1. NaN must land on
      // 0, and as the comparison is by bits, negative inputs must give 0.0 and not -0.0.
      const struct {
        float in, stored;
      } cases[] = {{m * 1.5f, m}, {m, m},       {0.5f, 0.5f},  {0.0f, 0.0f},
                   {-0.2f, 0.0f}, {kNaN, 0.0f}, {-kInf, 0.0f}, {kInf, m}};
      for (const auto& c : cases) {
        control.set(core, c.in);
        EXPECT_EQ(Bits(control.get(core)), Bits(c.stored)) << "in " << c.in;
      }
    }
  }
}

// The member pointer lets the test read the field directly, so a setter and getter that agreed on
// the wrong field would still fail.
struct SwitchControl {
  const char* name;
  void (*set)(EngineCore&, std::int32_t);
  std::int32_t (*get)(const EngineCore&);
  std::int32_t EngineCore::*field;
};

TEST_F(ControlsFixture, SwitchSettersStoreTheIntegerUnchanged) {
  const SwitchControl controls[] = {
      {"enabled", SetEnabled, GetEnabled, &EngineCore::enabled},
      {"extraBand", SetExtraBandEnabled, GetExtraBandEnabled, &EngineCore::extraBandEnabled},
      {"limiter", SetLimiterEnabled, GetLimiterEnabled, &EngineCore::limiterEnabled},
      {"referenceAnalysis", SetReferenceAnalysisEnabled, GetReferenceAnalysisEnabled,
       &EngineCore::referenceAnalysisEnabled},
      {"primaryAnalysis", SetPrimaryAnalysisEnabled, GetPrimaryAnalysisEnabled,
       &EngineCore::primaryAnalysisEnabled},
  };
  for (const SwitchControl& control : controls) {
    SCOPED_TRACE(control.name);
    // 7 and -1 would come back as 1 if a setter reduced its argument to a flag.
    for (std::int32_t value : {0, 1, 7, -1}) {
      control.set(core, value);
      EXPECT_EQ(core.*(control.field), value);
      EXPECT_EQ(control.get(core), value);
    }
  }
  // The detector's switch lies in the nested detector object, which a pointer to an EngineCore
  // member of type int32 cannot name, so it gets its own loop.
  for (std::int32_t value : {0, 1, 7, -1}) {
    SetDetectorEnabled(core, value);
    EXPECT_EQ(core.detector.enabled, value);
    EXPECT_EQ(GetDetectorEnabled(core), value);
  }
}

TEST_F(ControlsFixture, GettersAfterResetReturnTheDefaults) {
  EXPECT_EQ(GetEnabled(core), 1);
  EXPECT_EQ(GetExtraBandEnabled(core), 0);
  EXPECT_EQ(GetLimiterEnabled(core), 1);
  EXPECT_EQ(GetDetectorEnabled(core), 1);
  EXPECT_EQ(GetReferenceAnalysisEnabled(core), 1);
  EXPECT_EQ(GetPrimaryAnalysisEnabled(core), 1);
  EXPECT_EQ(GetInputGain(core), 1.0f);
  EXPECT_EQ(GetPostGain(core), 1.0f);
  EXPECT_EQ(GetBypassGain(core), 1.0f);
  EXPECT_EQ(GetFixedMix(core), 1.0f);
  EXPECT_EQ(Bits(GetSensitivity(core)), Bits(0.78f));
  EXPECT_EQ(Bits(GetCeiling(core)), Bits(0.88f));
  EXPECT_EQ(Bits(GetMixOffset(core)), Bits(0.0f));
  EXPECT_EQ(GetLevel(core), 1.0f);
  EXPECT_EQ(GetReferenceDivisor(core), 1.0f);
}

// Before the first rate setup the setters store their setting and nothing else.
TEST_F(ControlsFixture, DetachedDerivingSettersStoreOnlyTheSetting) {
  // Copied and compared as raw bytes, padding included, so a write to any other field of the core
  // shows up. Only the three settings are then patched into the expected copy.
  EngineCore before;
  std::memcpy(&before, &core, sizeof core);
  SetSensitivity(core, 0.5f);
  SetCeiling(core, 0.25f);
  SetLevel(core, 3.0f);
  before.detector.sensitivity = 0.5f;
  before.detector.ceiling = 0.25f;
  before.detector.level = 3.0f;
  EXPECT_EQ(std::memcmp(&before, &core, sizeof core), 0);

  // The thresholds come from the stored values once a block is attached.
  AttachBlock();
  // The scale is the reciprocal of four times the level. Level 3 gives 1/12, cut to 12 fractional
  // bits: floor(4096 / 12) = 341, and 341 / 4096 = 0.083251953125.
  EXPECT_EQ(Bits(block.thresholdScale), Bits(FixedReciprocal(11, 12.0f)));
  // With sensitivity 0.5 the factor is 1 - 0.484375 = 0.515625, so the threshold is about
  // 0.042927.
  EXPECT_EQ(Bits(block.gainThreshold), Bits((1.0f - 0.5f * 0.96875f) * block.thresholdScale));
}

TEST_F(ControlsFixture, FullSensitivityScalesTheThresholdScale) {
  AttachBlock();
  SetLevel(core, 2.0f);
  const float scale = block.thresholdScale;
  // Level 2 gives 1/8, which the fixed-point format holds exactly. The checks below build on this
  // scale, hence the ASSERT.
  ASSERT_EQ(Bits(scale), Bits(0.125f));
  SetSensitivity(core, 1.0f);
  EXPECT_EQ(Bits(block.mixThreshold), Bits(0.23000002f * scale));
  EXPECT_EQ(Bits(block.gainThreshold), Bits(0.03125f * scale));
  EXPECT_EQ(Bits(block.mixThresholdInverse), Bits(FixedReciprocal(11, 0.23000002f * scale)));
  // At full sensitivity the factor is 1 - 0.96875 = 0.03125. Times 0.125 this is 1/256, so the
  // inverse is exactly 256.
  EXPECT_EQ(Bits(block.gainThresholdInverse), Bits(256.0f));
}

// The control setter, the level setter and the settings copy share one
// derivation; any drift between them would show here.
TEST_F(ControlsFixture, ThreeDerivationPathsAgree) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f), level(0.0f, 16.0f);
  for (int i = 0; i < 2000; ++i) {
    const float s = unit(rng), l = level(rng);
    DetectorBlock viaSetter{}, viaLevel{}, viaApply{};
    EngineCore a{}, b{}, c{};
    ResetEngine(a);
    ResetEngine(b);
    ResetEngine(c);
    a.detector.block = &viaSetter;
    b.detector.block = &viaLevel;
    c.detector.block = &viaApply;
    SetLevel(a, l);
    SetSensitivity(a, s);
    // Written straight to the field, past the setter, so that SetLevel alone has to derive the
    // thresholds from both settings.
    b.detector.sensitivity = s;
    SetLevel(b, l);
    // Changing a copy leaves c.detector at its reset values until ApplyDetectorSettings brings the
    // new ones over.
    LevelDetector source = c.detector;
    source.sensitivity = s;
    source.level = l;
    ApplyDetectorSettings(c.detector, source);
    for (const DetectorBlock* other : {&viaLevel, &viaApply}) {
      // Stops at the first mismatch and prints the sensitivity and level that caused it.
      ASSERT_EQ(Bits(viaSetter.mixThreshold), Bits(other->mixThreshold)) << s << " " << l;
      ASSERT_EQ(Bits(viaSetter.mixThresholdInverse), Bits(other->mixThresholdInverse));
      ASSERT_EQ(Bits(viaSetter.gainThreshold), Bits(other->gainThreshold));
      ASSERT_EQ(Bits(viaSetter.gainThresholdInverse), Bits(other->gainThresholdInverse));
    }
  }
}

// The three points lie on the line (1 + ceiling) * 0.1923077: 0 gives the lower end, 1 gives twice
// that, and 0.88 gives 1.88 * 0.1923077, about 0.361538.
TEST_F(ControlsFixture, CeilingMapsOntoThePrimaryCeiling) {
  AttachBlock();
  SetCeiling(core, 0.0f);
  EXPECT_EQ(Bits(block.primaryCeiling), Bits(0.1923077f));
  SetCeiling(core, 1.0f);
  EXPECT_EQ(Bits(block.primaryCeiling), Bits(0.3846154f));
  SetCeiling(core, 0.88f);
  EXPECT_EQ(Bits(block.primaryCeiling), Bits(0.36153847f));
}

TEST_F(ControlsFixture, ReferenceDivisorIsStoredUnlimitedWithItsFixedPointInverse) {
  const struct {
    float divisor, inverse;
  } cases[] = {
      {1.0f, 1.0f - 0x1p-23f},                          // saturated, not 1.0
      {4.0f, 0.25f},           {1.01f, 0x1.faee4p-1f},  // floor(2^23 / 1.01f) / 2^23
      {-2.0f, -0.5f},                                   // no range limit
      {0.0f, 1.0f - 0x1p-23f},
  };
  for (const auto& c : cases) {
    SetReferenceDivisor(core, c.divisor);
    // The getter returns the divisor as it was passed, even where the inverse saturates, as it
    // does for 1 and 0.
    EXPECT_EQ(Bits(GetReferenceDivisor(core)), Bits(c.divisor));
    EXPECT_EQ(Bits(core.referenceDivisorInverse), Bits(c.inverse)) << c.divisor;
  }
}

}  // namespace
}  // namespace zvk
