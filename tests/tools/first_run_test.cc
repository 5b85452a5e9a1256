// What a new user's first runs of zvk-process get: --calibrate and --preset
// reach a lift without reading the controls, the summary says how much (or
// why none), and --limiter keeps OUT below its ceiling and leaves it alone
// where it is not needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/test_audio.h"
#include "tests/tools/tool_runner.h"

namespace zvk_test {
namespace {

constexpr int kRate = 48000;

// Two channels: the reference (ch0) a room's steady hum at -60 dBFS RMS
// with two seconds at -25 dBFS in the middle, the primary (ch1)
// speech-like bursts scaled by `primaryScale`.
std::vector<float> RoomWithNoise(float primaryScale) {
  const int frames = 6 * kRate;
  std::vector<float> stream = MakeStream(2, kRate, frames, SampleType::Float);
  for (int k = 0; k < frames; ++k) {
    const bool loud = k >= 2 * kRate && k < 4 * kRate;
    const double t = static_cast<double>(k) / kRate;
    // 50 and 100 Hz, RMS 1.
    const double hum = std::sin(2.0 * 3.14159265358979 * 50.0 * t) * 1.2649 +
                       std::sin(2.0 * 3.14159265358979 * 100.0 * t) * 0.6325;
    stream[2 * k] = static_cast<float>(hum * std::pow(10.0, (loud ? -25.0 : -60.0) / 20.0));
    stream[2 * k + 1] *= primaryScale;
  }
  return stream;
}

float Peak(const std::vector<float>& samples) {
  float peak = 0.0f;
  for (float s : samples) peak = std::max(peak, std::fabs(s));
  return peak;
}

// The number after `key` in `text`.
double NumberAfter(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  EXPECT_NE(at, std::string::npos) << key << " in\n" << text;
  return at == std::string::npos ? NAN : std::stod(text.substr(at + key.size()));
}

class FirstRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteWav(dir_.File("in.wav"), RoomWithNoise(1.0f), 2, kRate, SampleType::Float));
    ASSERT_TRUE(WriteWav(dir_.File("mono.wav"), ChannelOf(RoomWithNoise(1.0f), 2, 1), 1, kRate,
                         SampleType::Float));
  }
  // in.wav is the module's two-channel layout: the reference in ch0.
  ToolResult Run(std::vector<std::string> options, const std::string& out) {
    options.insert(options.begin(), {"--layout", "linked"});
    options.push_back(dir_.File("in.wav"));
    options.push_back(dir_.File(out));
    return RunProcessTool(options);
  }
  ScratchDir dir_;
};

TEST_F(FirstRun, AtTheDefaultsTheSummarySaysTheReferenceNeverReachedTheOnset) {
  const ToolResult run = Run({}, "plain.wav");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.err.find("the reference never reached the level that lifts"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("raise reference-gain-db"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--calibrate"), std::string::npos) << run.err;
  EXPECT_LT(NumberAfter(run.err, "largest sustained (1 s) "), 3.0);
}

TEST_F(FirstRun, CalibrateChoosesTheGainByTheRuleAndSaysItSoItCanBeReused) {
  const ToolResult run = Run({"--calibrate"}, "calibrated.wav");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // The quiet room, 10 dB above it the onset, and the gain for it.
  const double quiet = NumberAfter(run.err, "the reference is at ");
  EXPECT_NEAR(quiet, -60.0, 0.1);
  const double gain = NumberAfter(run.err, "reference-gain-db=");
  EXPECT_EQ(gain, std::round(-17.0 - (-60.0 + 10.0)));
  // The lift while the room is loud, in the summary.
  EXPECT_GE(NumberAfter(run.err, "largest sustained (1 s) "), 6.0) << run.err;
  EXPECT_GE(NumberAfter(run.err, "above 3 dB for "), 1.0) << run.err;
  EXPECT_EQ(run.err.find("never reached"), std::string::npos) << run.err;
  // What it printed gives the same output.
  const ToolResult reused =
      Run({"--set", "reference-gain-db=" + std::to_string(static_cast<int>(gain))}, "set.wav");
  ASSERT_EQ(reused.exitStatus, 0) << reused.err;
  EXPECT_EQ(ReadBytes(dir_.File("calibrated.wav")), ReadBytes(dir_.File("set.wav")));
}

TEST_F(FirstRun, APresetIsThePluginsSettingsFromTheOneTable) {
  // A plugin sets every control when it loads a preset; the module takes a
  // set percentage or divisor a little differently from its initial state,
  // so these four make the plugin's sound at their defaults.
  const std::vector<std::string> pluginDefaults = {"sensitivity-percent=78", "ceiling-percent=88",
                                                   "mix-offset-percent=0", "reference-divisor=1"};
  struct Case {
    const char* preset;
    std::vector<std::string> settings;  // after the plugin's defaults
  };
  for (const Case& c : {Case{"speech", {"sensitivity-percent=100", "extra-band-enable=1"}},
                        Case{"Music in a car", {"extra-band-enable=1", "reference-gain-db=9"}},
                        Case{"default", {}}}) {
    SCOPED_TRACE(c.preset);
    const ToolResult run = Run({"--preset", c.preset}, "preset.wav");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::vector<std::string> sets;
    for (const std::string& s : pluginDefaults) sets.insert(sets.end(), {"--set", s});
    for (const std::string& s : c.settings) sets.insert(sets.end(), {"--set", s});
    const ToolResult set = Run(sets, "sets.wav");
    ASSERT_EQ(set.exitStatus, 0) << set.err;
    EXPECT_TRUE(ReadBytes(dir_.File("preset.wav")) == ReadBytes(dir_.File("sets.wav")));
  }
  // The default preset is the plugin's sound, not the module's initial state.
  ASSERT_EQ(Run({}, "plain.wav").exitStatus, 0);
  ASSERT_EQ(Run({"--preset", "default"}, "default.wav").exitStatus, 0);
  EXPECT_FALSE(ReadBytes(dir_.File("plain.wav")) == ReadBytes(dir_.File("default.wav")));
  // --set after the preset wins.
  ASSERT_EQ(Run({"--preset", "car", "--set", "reference-gain-db=20"}, "a.wav").exitStatus, 0);
  ASSERT_EQ(
      Run({"--preset", "car", "--set", "reference-gain-db=9", "--set", "reference-gain-db=20"},
          "b.wav")
          .exitStatus,
      0);
  EXPECT_TRUE(ReadBytes(dir_.File("a.wav")) == ReadBytes(dir_.File("b.wav")));
}

TEST_F(FirstRun, TheLimiterHoldsTheCeilingAndLeavesAQuietRunAsItWas) {
  ASSERT_TRUE(WriteWav(dir_.File("loud.wav"), RoomWithNoise(3.5f), 2, kRate, SampleType::Float));
  const std::vector<std::string> lifted = {
      "--layout", "linked", "--set", "reference-gain-db=40", "--float", dir_.File("loud.wav")};
  auto with = [&](std::vector<std::string> options, const std::string& out) {
    options.insert(options.end(), lifted.begin(), lifted.end());
    options.push_back(dir_.File(out));
    return RunProcessTool(options);
  };
  const ToolResult open = with({}, "open.wav");
  ASSERT_EQ(open.exitStatus, 0) << open.err;
  EXPECT_GT(Peak(ReadWav(dir_.File("open.wav")).samples), 1.0f);
  EXPECT_NE(open.err.find("reached full scale; --limiter keeps"), std::string::npos) << open.err;
  for (const char* ceiling : {"-1", "-6", "0"}) {
    SCOPED_TRACE(ceiling);
    const ToolResult limited = with({"--limiter-ceiling", ceiling}, "limited.wav");
    ASSERT_EQ(limited.exitStatus, 0) << limited.err;
    const ReadBack out = ReadWav(dir_.File("limited.wav"));
    EXPECT_EQ(out.samples.size(), ReadWav(dir_.File("open.wav")).samples.size());
    EXPECT_LE(Peak(out.samples), static_cast<float>(std::pow(10.0, std::stod(ceiling) / 20.0)));
    EXPECT_NE(limited.err.find("frames lowered"), std::string::npos) << limited.err;
  }
  // Below the ceiling OUT is the module's output, bit for bit and aligned.
  ASSERT_EQ(Run({"--float"}, "quiet.wav").exitStatus, 0);
  const ToolResult quiet = Run({"--float", "--limiter"}, "quiet-limited.wav");
  ASSERT_EQ(quiet.exitStatus, 0) << quiet.err;
  EXPECT_NE(quiet.err.find("never engaged"), std::string::npos) << quiet.err;
  EXPECT_EQ(ReadWav(dir_.File("quiet.wav")).samples,
            ReadWav(dir_.File("quiet-limited.wav")).samples);
}

TEST_F(FirstRun, RefusesWhatItCannotCalibrateOrDoesNotKnow) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {{"--calibrate", dir_.File("mono.wav"), dir_.File("o.wav")}, "--calibrate needs a reference"},
      {{"--calibrate", "--independent", dir_.File("in.wav"), dir_.File("o.wav")},
       "--calibrate needs a reference"},
      // A two-channel IN alone is a stereo programme, which nothing steers.
      {{"--calibrate", dir_.File("in.wav"), dir_.File("o.wav")}, "--calibrate needs a reference"},
      {{"--calibrate", "--primary", dir_.File("mono.wav"), "--reference", "-", dir_.File("o.wav")},
       "not standard input"},
      {{"--preset", "loud", dir_.File("in.wav"), dir_.File("o.wav")},
       "unknown preset 'loud' (the presets are default, speech, car, levelling)"},
      {{"--limiter-ceiling", "3", dir_.File("in.wav"), dir_.File("o.wav")}, "-24 to 0 dBFS"},
  };
  for (const Case& c : cases) {
    const ToolResult run = RunProcessTool(c.arguments);
    EXPECT_EQ(run.exitStatus, 2) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.File("o.wav")));
}

}  // namespace
}  // namespace zvk_test
