// The processor's parts that need no module: integer parsing, the command
// line, the engine-rate map and PCM quantisation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tools/process/audio_file.h"
#include "tools/process/engine_rate.h"
#include "tools/process/errors.h"
#include "tools/process/options.h"

namespace zvk_process {
namespace {

TEST(ParseInteger, AcceptsOnlyWholeDecimalNumbersInRange) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  const std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  const std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  const Case cases[] = {{"0", 0},
                        {"50", 50},
                        {"-5", -5},
                        {"+7", 7},
                        {"2147483647", hi},
                        {"-2147483648", lo},
                        {"2147483648", {}},
                        {"-2147483649", {}},
                        {"99999999999999999999", {}},
                        {"50.0", {}},
                        {"1e3", {}},
                        {" 5", {}},
                        {"5 ", {}},
                        {"", {}},
                        {"-", {}},
                        {"0x10", {}},
                        {"--5", {}}};
  for (const Case& c : cases) {
    EXPECT_EQ(ParseInteger(c.text, lo, hi), c.value) << "'" << c.text << "'";
  }
}

std::vector<const char*> Argv(std::initializer_list<const char*> args) {
  std::vector<const char*> argv = {"zvk-process"};
  argv.insert(argv.end(), args);
  return argv;
}

Options Parse(std::initializer_list<const char*> args) {
  std::vector<const char*> argv = Argv(args);
  return ParseOptions(static_cast<int>(argv.size()), argv.data());
}

TEST(ParseOptions, KeepsSettingsInOrderAndReadsBothOptionForms) {
  Options o = Parse({"--set", "sensitivity=50", "--set=8=60", "--buffer=256", "--independent",
                     "--trace", "t.csv", "--float", "in.wav", "out.wav"});
  ASSERT_EQ(o.settings.size(), 2u);
  EXPECT_EQ(o.settings[0].id, 8u);
  EXPECT_EQ(o.settings[0].value, 50);
  EXPECT_EQ(o.settings[1].value, 60);
  EXPECT_EQ(o.bufferFrames, 256u);
  EXPECT_TRUE(o.independent);
  EXPECT_TRUE(o.floatOutput);
  EXPECT_EQ(o.trace, "t.csv");
  EXPECT_EQ(o.input, "in.wav");
  EXPECT_EQ(o.output, "out.wav");

  Options paired = Parse({"--primary", "p.wav", "--reference", "r.wav", "--pad", "out.wav"});
  EXPECT_EQ(paired.primary, "p.wav");
  EXPECT_EQ(paired.reference, "r.wav");
  EXPECT_TRUE(paired.pad);
  EXPECT_EQ(paired.output, "out.wav");

  Options dashed = Parse({"--", "--set", "-q"});
  EXPECT_EQ(dashed.input, "--set");
  EXPECT_EQ(dashed.output, "-q");
  EXPECT_TRUE(dashed.settings.empty());
}

TEST(ParseOptions, RejectsInconsistentCommandLines) {
  const std::vector<std::vector<const char*>> bad = {
      {"in.wav"},
      {"a", "b", "c"},
      {"--primary", "p.wav", "out.wav"},
      {"--reference", "r.wav", "out.wav"},
      {"--primary", "p", "--reference", "r", "in.wav", "out.wav"},
      {"--pad", "in.wav", "out.wav"},
      {"--buffer", "-1", "in.wav", "out.wav"},
      {"--buffer", "1048577", "in.wav", "out.wav"},
      {"--buffer"},
      {"--float=yes", "in.wav", "out.wav"},
      {"--demo", "d", "in.wav"},
      {"--demo", "d", "--trace", "t.csv"},
      {"-x", "in.wav", "out.wav"},
  };
  for (const auto& args : bad) {
    std::vector<const char*> argv = {"zvk-process"};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_THROW(ParseOptions(static_cast<int>(argv.size()), argv.data()), InputError) << args[0];
  }
}

TEST(EngineRate, NearestRateWithMidpointsRoundedDown) {
  const std::uint32_t cases[][2] = {
      {0, 8000},      {7999, 8000},   {8000, 8000},   {9511, 8000},        {9512, 11025},
      {13511, 11025}, {13512, 16000}, {19024, 16000}, {19025, 22050},      {23024, 22050},
      {23025, 24000}, {27999, 24000}, {28000, 32000}, {38049, 32000},      {38050, 44100},
      {46049, 44100}, {46050, 48000}, {96000, 48000}, {4294967295u, 48000}};
  for (const auto& c : cases) EXPECT_EQ(EngineRateFor(c[0]), c[1]) << c[0];
  for (std::uint32_t rate : {8000u, 11025u, 16000u, 22050u, 24000u, 32000u, 44100u, 48000u}) {
    EXPECT_EQ(EngineRateFor(rate), rate);
    EXPECT_TRUE(IsEngineRate(rate));
  }
  EXPECT_FALSE(IsEngineRate(96000));
  EXPECT_FALSE(IsEngineRate(44099));
}

TEST(QuantizeSample, NearestCodeTiesToEvenClampedAndLeftJustified) {
  struct Case {
    float sample;
    int bits;
    std::int32_t code;  // right-justified
  };
  const Case cases[] = {
      {0.0f, 16, 0},
      {0.5f, 16, 16384},
      {-1.0f, 16, -32768},
      {1.0f, 16, 32767},  // full scale clips to the top code
      {-2.0f, 16, -32768},
      {32767.5f / 32768, 16, 32767},  // tie between 32767 and 32768: clamped
      {0.5f / 32768, 16, 0},          // tie: to even
      {1.5f / 32768, 16, 2},
      {-1.5f / 32768, 16, -2},
      {0.4999f / 32768, 16, 0},
      {std::nanf(""), 16, 0},
      {0.25f, 24, 2097152},
      {1.0f, 24, 8388607},
      {-1.0f, 24, -8388608},
      {0.5f, 8, 64},
      {1.0f, 32, 2147483647},
      {-1.0f, 32, std::numeric_limits<std::int32_t>::min()},
  };
  for (const Case& c : cases) {
    std::int32_t justified = QuantizeSample(c.sample, c.bits);
    EXPECT_EQ(justified >> (32 - c.bits), c.code) << c.sample << " at " << c.bits << " bits";
    if (c.bits < 32) {
      EXPECT_EQ(justified & ((1 << (32 - c.bits)) - 1), 0) << "low bits must be clear";
    }
  }
}

}  // namespace
}  // namespace zvk_process
