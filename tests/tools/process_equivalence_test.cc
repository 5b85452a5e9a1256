// zvk-process must hand the module exactly what a host would and write
// exactly what the module returns: its OUT equals the same samples fed
// through the exports directly, bit for bit (PCM files: the nearest code).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/tools/test_audio.h"
#include "tests/tools/tool_runner.h"

namespace zvk_test {
namespace {

enum class Layout { Mono, Linked, Paired };

struct EquivalenceCase {
  const char* name;
  SampleType type;
  Layout layout;
  int rate;
};

class ProcessEquivalence : public ::testing::TestWithParam<EquivalenceCase> {};

bool AnyNonZero(const std::vector<float>& samples) {
  for (float x : samples) {
    if (x != 0.0f) return true;
  }
  return false;
}

void ExpectSameBits(const std::vector<float>& expected, const std::vector<float>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::uint32_t a = 0, b = 0;
    std::memcpy(&a, &expected[i], 4);
    std::memcpy(&b, &actual[i], 4);
    ASSERT_EQ(a, b) << "sample " << i << ": expected " << expected[i] << ", got " << actual[i];
  }
}

TEST_P(ProcessEquivalence, OutputEqualsTheModuleFedDirectly) {
  const EquivalenceCase& c = GetParam();
  ScratchDir dir;
  const int frames = c.rate + 777;  // ends in a short buffer
  const int channels = c.layout == Layout::Mono ? 1 : 2;
  const std::vector<float> stream = MakeStream(channels, c.rate, frames, c.type);

  std::vector<std::string> inputs;
  if (c.layout == Layout::Paired) {
    ASSERT_TRUE(WriteWav(dir.File("p.wav"), ChannelOf(stream, 2, 1), 1, c.rate, c.type));
    ASSERT_TRUE(WriteWav(dir.File("r.wav"), ChannelOf(stream, 2, 0), 1, c.rate, c.type));
    inputs = {"--primary", dir.File("p.wav"), "--reference", dir.File("r.wav")};
  } else {
    ASSERT_TRUE(WriteWav(dir.File("in.wav"), stream, channels, c.rate, c.type));
    inputs = {dir.File("in.wav")};
  }

  // The reference result: linked and paired streams carry the processed
  // primary in both output channels; a paired OUT holds it once.
  std::vector<float> expected = ProcessDirectly(stream, channels, c.rate, 480);
  if (c.layout == Layout::Paired) expected = ChannelOf(expected, 2, 1);
  ASSERT_TRUE(AnyNonZero(expected)) << "the module produced silence";

  for (bool asFloat : {false, true}) {
    SCOPED_TRACE(asFloat ? "--float" : "native sample type");
    std::vector<std::string> args = {"-q"};
    if (asFloat) args.push_back("--float");
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.push_back(dir.File("out.wav"));
    ToolResult run = RunProcessTool(args);
    ASSERT_EQ(run.exitStatus, 0) << run.err;

    ReadBack out = ReadWav(dir.File("out.wav"));
    EXPECT_EQ(out.rate, c.rate);
    ASSERT_EQ(out.channels, c.layout == Layout::Linked ? 2 : 1);
    const int bits = BitsOf(c.type);
    if (asFloat || bits == 0) {
      EXPECT_EQ(out.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
      ExpectSameBits(expected, out.samples);
    } else {
      EXPECT_EQ(out.format & SF_FORMAT_SUBMASK, bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
      ASSERT_EQ(out.codes.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(out.codes[i], NearestCode(expected[i], bits)) << "sample " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ProcessEquivalence,
    ::testing::Values(EquivalenceCase{"Mono16", SampleType::Pcm16, Layout::Mono, 48000},
                      EquivalenceCase{"Mono24", SampleType::Pcm24, Layout::Mono, 16000},
                      EquivalenceCase{"MonoFloat", SampleType::Float, Layout::Mono, 44100},
                      EquivalenceCase{"Linked16", SampleType::Pcm16, Layout::Linked, 44100},
                      EquivalenceCase{"Linked24", SampleType::Pcm24, Layout::Linked, 48000},
                      EquivalenceCase{"LinkedFloat", SampleType::Float, Layout::Linked, 22050},
                      EquivalenceCase{"Paired16", SampleType::Pcm16, Layout::Paired, 32000},
                      EquivalenceCase{"Paired24", SampleType::Pcm24, Layout::Paired, 44100},
                      EquivalenceCase{"PairedFloat", SampleType::Float, Layout::Paired, 48000}),
    [](const ::testing::TestParamInfo<EquivalenceCase>& info) { return info.param.name; });

// Options that change how the module is driven must match a host doing the
// same: parameter 16 first, then the settings in order, in buffers of N.
TEST(ProcessOptions, IndependentSettingsAndBufferSizeMatchTheModuleFedDirectly) {
  ScratchDir dir;
  const int rate = 48000;
  const std::vector<float> stream = MakeStream(2, rate, rate / 2 + 123, SampleType::Float, 7);
  ASSERT_TRUE(WriteWav(dir.File("in.wav"), stream, 2, rate, SampleType::Float));

  struct Variant {
    std::vector<std::string> args;
    std::vector<DirectSetting> settings;
    int buffer;
  };
  const std::vector<Variant> variants = {
      {{"--independent", "--set", "sensitivity=30"}, {{16, 1}, {8, 30}}, 480},
      {{"--buffer", "100", "--set", "11=30", "--set", "limiter-enable=0"}, {{11, 30}, {5, 0}}, 100},
      {{"--buffer=64", "--set=input-gain-db=-6"}, {{1, -6}}, 64},
  };
  for (const Variant& v : variants) {
    std::vector<std::string> args = {"-q"};
    args.insert(args.end(), v.args.begin(), v.args.end());
    args.push_back(dir.File("in.wav"));
    args.push_back(dir.File("out.wav"));
    SCOPED_TRACE(v.args[0] + " " + v.args[1]);
    ToolResult run = RunProcessTool(args);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::vector<float> expected = ProcessDirectly(stream, 2, rate, v.buffer, v.settings);
    ExpectSameBits(expected, ReadWav(dir.File("out.wav")).samples);
  }
}

// With planar input switched on the tool hands the module its buffers
// channel after channel, so the result is the interleaved one.
TEST(ProcessOptions, PlanarInputGivesTheInterleavedResult) {
  ScratchDir dir;
  const int rate = 44100;
  const std::vector<float> stream = MakeStream(2, rate, rate / 2, SampleType::Float, 3);
  ASSERT_TRUE(WriteWav(dir.File("in.wav"), stream, 2, rate, SampleType::Float));
  for (const char* independent : {"--set=16=0", "--set=16=1"}) {
    SCOPED_TRACE(independent);
    ASSERT_EQ(RunProcessTool({"-q", independent, dir.File("in.wav"), dir.File("a.wav")}).exitStatus,
              0);
    ASSERT_EQ(RunProcessTool({"-q", independent, "--set", "planar-input=1", dir.File("in.wav"),
                              dir.File("b.wav")})
                  .exitStatus,
              0);
    std::vector<float> a = ReadWav(dir.File("a.wav")).samples;
    ASSERT_TRUE(AnyNonZero(a));
    ExpectSameBits(a, ReadWav(dir.File("b.wav")).samples);
  }
}

}  // namespace
}  // namespace zvk_test
