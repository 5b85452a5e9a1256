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

// Linked: a two-channel IN with --layout linked (ch0 the reference);
// Paired: two mono files. Stereo: a two-channel IN alone; StereoPaired,
// StereoReferences: a stereo primary with a mono or a stereo reference;
// MonoOverStereo: a mono primary with a stereo reference.
enum class Layout { Mono, Linked, Paired, Stereo, StereoPaired, StereoReferences, MonoOverStereo };

// One row of the test table. name becomes the suffix of the generated test's name, so it must be
// unique among the rows and hold only letters, digits and underscores. rate is used both as the
// files' sample rate and to derive their length.
struct EquivalenceCase {
  const char* name;
  SampleType type;
  Layout layout;
  int rate;
};

class ProcessEquivalence : public ::testing::TestWithParam<EquivalenceCase> {};

// Guards the comparisons below against passing on nothing: two silent outputs would match whatever
// the tool did. Negative zero counts as zero here, and an empty vector gives false.
bool AnyNonZero(const std::vector<float>& samples) {
  for (float x : samples) {
    if (x != 0.0f) return true;
  }
  return false;
}

// Compares bit patterns rather than values, so 0.0 and -0.0 differ and a NaN matches only the same
// NaN. The size check comes first because the loop indexes both vectors by the expected length. A
// failed ASSERT leaves only this helper; the calling test runs on with the failure recorded.
void ExpectSameBits(const std::vector<float>& expected, const std::vector<float>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::uint32_t a = 0, b = 0;
    std::memcpy(&a, &expected[i], 4);
    std::memcpy(&b, &actual[i], 4);
    ASSERT_EQ(a, b) << "sample " << i << ": expected " << expected[i] << ", got " << actual[i];
  }
}

// Each row writes its input files, works out the expected samples by driving the module directly,
// then runs the tool twice over the same inputs: once keeping the sample type and once with
// --float. The second run writes over the first one's out.wav.
TEST_P(ProcessEquivalence, OutputEqualsTheModuleFedDirectly) {
  const EquivalenceCase& c = GetParam();
  ScratchDir dir;
  // At 48000 Hz this is 48777 frames: 101 buffers of 480 and a last one of 297. The other rates in
  // the table leave a remainder too, for example 237 frames at 44100 Hz.
  const int frames = c.rate + 777;  // ends in a short buffer
  // Two channels unlike each other: a rumble and speech-like bursts.
  const std::vector<float> stream = MakeStream(2, c.rate, frames, c.type);
  // A different seed keeps the reference unlike the primary, so a tool that mixed up the two files
  // would not match.
  const std::vector<float> other = MakeStream(2, c.rate, frames, c.type, 9);
  // The ASSERT returns from the lambda only. A failed write is recorded, but the test goes on to
  // the tool run, which then reports its own error.
  auto write = [&](const std::string& name, const std::vector<float>& samples, int channels) {
    ASSERT_TRUE(WriteWav(dir.File(name), samples, channels, c.rate, c.type));
  };

  // What OUT must hold: the module's output as a host that feeds it directly
  // gets it. Linked streams carry the processed primary in both output
  // channels; a mono primary's OUT holds it once.
  std::vector<std::string> inputs;
  std::vector<float> expected;
  // Counts the channels of both OUT and expected, whose samples are interleaved. The cases with a
  // mono primary set it to 1.
  int outChannels = 2;
  switch (c.layout) {
    case Layout::Mono: {
      const std::vector<float> mono = MakeStream(1, c.rate, frames, c.type);
      write("in.wav", mono, 1);
      inputs = {dir.File("in.wav")};
      // 480 has to equal the tool's own default buffer size, since the runs below pass no
      // --buffer. Changing that default means changing it in each case here.
      expected = ProcessDirectly(mono, 1, c.rate, 480);
      outChannels = 1;
      break;
    }
    case Layout::Linked:
      write("in.wav", stream, 2);
      // The layout has to be named: the same two-channel file without the option is taken as a
      // stereo programme, as in the Stereo case.
      inputs = {"--layout", "linked", dir.File("in.wav")};
      expected = ProcessDirectly(stream, 2, c.rate, 480);
      break;
    case Layout::Paired:
      // Channel 1 of the stream is the primary and channel 0 the reference, the same order the
      // direct call takes them in. Swapping the two files would let the wrong signal steer.
      write("p.wav", ChannelOf(stream, 2, 1), 1);
      write("r.wav", ChannelOf(stream, 2, 0), 1);
      inputs = {"--primary", dir.File("p.wav"), "--reference", dir.File("r.wav")};
      // The direct call returns two channels that both carry the processed primary, so taking
      // channel 1 gives the single channel a mono primary's OUT holds.
      expected = ChannelOf(ProcessDirectly(stream, 2, c.rate, 480), 2, 1);
      outChannels = 1;
      break;
    case Layout::Stereo:
      write("in.wav", stream, 2);
      inputs = {dir.File("in.wav")};
      // An empty reference with a channel count of 0 stands for no reference at all.
      expected = ProcessStereoDirectly(stream, {}, 0, c.rate, 480);
      break;
    case Layout::StereoPaired:
      write("p.wav", stream, 2);
      write("r.wav", ChannelOf(other, 2, 0), 1);
      inputs = {"--primary", dir.File("p.wav"), "--reference", dir.File("r.wav")};
      // The count of 1 tells the helper that the reference samples are not interleaved. It has to
      // agree with the channel count r.wav was written with.
      expected = ProcessStereoDirectly(stream, ChannelOf(other, 2, 0), 1, c.rate, 480);
      break;
    case Layout::StereoReferences:
      write("p.wav", stream, 2);
      write("r.wav", other, 2);
      inputs = {"--primary", dir.File("p.wav"), "--reference", dir.File("r.wav")};
      expected = ProcessStereoDirectly(stream, other, 2, c.rate, 480);
      break;
    case Layout::MonoOverStereo: {
      const std::vector<float> primary = ChannelOf(stream, 2, 1);
      write("p.wav", primary, 1);
      write("r.wav", other, 2);
      inputs = {"--primary", dir.File("p.wav"), "--reference", dir.File("r.wav")};
      // The mono primary is put into both channels of a stereo stream, so that the module can take
      // it beside a two-channel reference. Either output channel would then do; channel 0 is
      // compared with the mono OUT.
      expected = ChannelOf(
          ProcessStereoDirectly(Interleaved(primary, primary), other, 2, c.rate, 480), 2, 0);
      outChannels = 1;
      break;
    }
  }
  // Without this a module that returned only zeros would let a tool that writes zeros pass.
  ASSERT_TRUE(AnyNonZero(expected)) << "the module produced silence";

  // The inputs and the expected samples stay the same for both passes. Only the type OUT is stored
  // in changes, and with it the way of comparing.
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
    // This has to stop the test: with another channel count the interleaved samples below would be
    // compared against the wrong positions.
    ASSERT_EQ(out.channels, outChannels);
    const int bits = BitsOf(c.type);
    // Float output can hold the module's samples unrounded, even when IN is PCM, so it is compared
    // bit for bit. A bit count of 0 marks the float type, which gives float output without the
    // option as well.
    if (asFloat || bits == 0) {
      EXPECT_EQ(out.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
      ExpectSameBits(expected, out.samples);
    } else {
      // Any bit count other than 16 is taken as 24 here, so a further PCM type in the table would
      // need its own branch.
      EXPECT_EQ(out.format & SF_FORMAT_SUBMASK, bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
      ASSERT_EQ(out.codes.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        // Integer codes are compared, since reading them back as floats would bring in a second
        // conversion. The ASSERT ends the test at the first wrong sample instead of printing
        // thousands.
        ASSERT_EQ(out.codes[i], NearestCode(expected[i], bits)) << "sample " << i;
      }
    }
  }
}

// Mono, linked and paired files run in all three sample types, the stereo layouts in one or two.
// The rates are spread over the rows rather than crossed with them. The lambda at the end turns
// each row's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Files, ProcessEquivalence,
    ::testing::Values(
        EquivalenceCase{"Mono16", SampleType::Pcm16, Layout::Mono, 48000},
        EquivalenceCase{"Mono24", SampleType::Pcm24, Layout::Mono, 16000},
        EquivalenceCase{"MonoFloat", SampleType::Float, Layout::Mono, 44100},
        EquivalenceCase{"Linked16", SampleType::Pcm16, Layout::Linked, 44100},
        EquivalenceCase{"Linked24", SampleType::Pcm24, Layout::Linked, 48000},
        EquivalenceCase{"LinkedFloat", SampleType::Float, Layout::Linked, 22050},
        EquivalenceCase{"Paired16", SampleType::Pcm16, Layout::Paired, 32000},
        EquivalenceCase{"Paired24", SampleType::Pcm24, Layout::Paired, 44100},
        EquivalenceCase{"PairedFloat", SampleType::Float, Layout::Paired, 48000},
        EquivalenceCase{"Stereo16", SampleType::Pcm16, Layout::Stereo, 44100},
        EquivalenceCase{"StereoFloat", SampleType::Float, Layout::Stereo, 16000},
        EquivalenceCase{"StereoPaired24", SampleType::Pcm24, Layout::StereoPaired, 48000},
        EquivalenceCase{"StereoReferencesFloat", SampleType::Float, Layout::StereoReferences,
                        32000},
        EquivalenceCase{"MonoOverStereo16", SampleType::Pcm16, Layout::MonoOverStereo, 22050}),
    [](const ::testing::TestParamInfo<EquivalenceCase>& info) { return info.param.name; });

// --pad with stereo files: the shorter file goes on as silence in each of
// its channels, whichever file it is.
TEST(ProcessOptions, PaddedStereoPairsGoOnInSilence) {
  ScratchDir dir;
  const int rate = 32000;
  const int frames = 3000;
  // The short file ends 274 frames into the third buffer of 480 (1234 = 2 * 480 + 274), so the
  // silence has to begin in the middle of a buffer, not at its edge.
  const int cut = 1234;
  const std::vector<float> primary = MakeStream(2, rate, frames, SampleType::Float, 2);
  const std::vector<float> reference = MakeStream(2, rate, frames, SampleType::Float, 3);
  // The samples are interleaved, so 1234 frames of two channels are 2468 floats.
  const std::vector<float> shortReference(reference.begin(), reference.begin() + 2 * cut);
  const std::vector<float> shortPrimary(primary.begin(), primary.begin() + 2 * cut);
  ASSERT_TRUE(WriteWav(dir.File("p.wav"), primary, 2, rate, SampleType::Float));
  ASSERT_TRUE(WriteWav(dir.File("p-short.wav"), shortPrimary, 2, rate, SampleType::Float));
  ASSERT_TRUE(WriteWav(dir.File("r-short.wav"), shortReference, 2, rate, SampleType::Float));
  ASSERT_TRUE(WriteWav(dir.File("r.wav"), reference, 2, rate, SampleType::Float));
  std::vector<float> paddedReference = shortReference;
  // resize appends zeros up to the long file's 6000 samples, which is what the tool should have
  // fed the module for the missing frames.
  paddedReference.resize(reference.size(), 0.0f);
  std::vector<float> paddedPrimary = shortPrimary;
  paddedPrimary.resize(primary.size(), 0.0f);
  // The two reference members bind to vectors of the test body, which outlive the loop. A
  // temporary vector put there would be gone before it is used.
  struct Case {
    const char* primaryFile;
    const char* referenceFile;
    const std::vector<float>& expectedPrimary;
    const std::vector<float>& expectedReference;
  };
  for (const Case& c : {Case{"p.wav", "r-short.wav", primary, paddedReference},
                        Case{"p-short.wav", "r.wav", paddedPrimary, reference}}) {
    SCOPED_TRACE(c.primaryFile);
    ToolResult run =
        RunProcessTool({"-q", "--pad", "--primary", dir.File(c.primaryFile), "--reference",
                        dir.File(c.referenceFile), dir.File("out.wav")});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // Both expected inputs span the full 3000 frames, so an OUT that stopped where the short file
    // ends would fail on its size.
    ExpectSameBits(ProcessStereoDirectly(c.expectedPrimary, c.expectedReference, 2, rate, 480),
                   ReadWav(dir.File("out.wav")).samples);
  }
}

// Options that change how the module is driven must match a host doing the
// same: parameter 16 first, then the settings in order, in buffers of N.
TEST(ProcessOptions, IndependentSettingsAndBufferSizeMatchTheModuleFedDirectly) {
  ScratchDir dir;
  const int rate = 48000;
  // 24123 frames leave a short last buffer at each size tried: 123 frames at 480, 23 at 100 and 59
  // at 64.
  const std::vector<float> stream = MakeStream(2, rate, rate / 2 + 123, SampleType::Float, 7);
  ASSERT_TRUE(WriteWav(dir.File("in.wav"), stream, 2, rate, SampleType::Float));

  // args and settings say the same thing twice, once for the command line and once for the direct
  // call, so they must be edited together. buffer is what args ask for, or 480 where they name no
  // size.
  struct Variant {
    std::vector<std::string> args;
    std::vector<DirectSetting> settings;
    int buffer;
  };
  // --independent has to arrive as {16, 1} ahead of the --set values. The rows mix names and
  // numbers, so sensitivity must resolve to 8, limiter-enable to 5 and input-gain-db to 1, and
  // they use both the spaced and the \"=\" form of an option.
  const std::vector<Variant> variants = {
      {{"--independent", "--set", "sensitivity=30"}, {{16, 1}, {8, 30}}, 480},
      {{"--buffer", "100", "--set", "11=30", "--set", "limiter-enable=0"}, {{11, 30}, {5, 0}}, 100},
      {{"--buffer=64", "--set=input-gain-db=-6"}, {{1, -6}}, 64},
  };
  for (const Variant& v : variants) {
    std::vector<std::string> args = {"-q", "--layout", "linked"};
    args.insert(args.end(), v.args.begin(), v.args.end());
    args.push_back(dir.File("in.wav"));
    args.push_back(dir.File("out.wav"));
    // Reads two arguments, so each variant needs at least two.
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
  // 22050 frames are 45 buffers of 480 and one of 450, so the two input forms are also compared on
  // a short buffer.
  const std::vector<float> stream = MakeStream(2, rate, rate / 2, SampleType::Float, 3);
  ASSERT_TRUE(WriteWav(dir.File("in.wav"), stream, 2, rate, SampleType::Float));
  // Runs the comparison with the channels linked and with them independent. The first \"=\" ends
  // the option's name, the second separates parameter 16 from its value.
  for (const char* independent : {"--set=16=0", "--set=16=1"}) {
    SCOPED_TRACE(independent);
    ASSERT_EQ(RunProcessTool(
                  {"-q", "--layout=linked", independent, dir.File("in.wav"), dir.File("a.wav")})
                  .exitStatus,
              0);
    // The same command as above but for planar-input, so any difference between a.wav and b.wav
    // comes from that setting. Neither is compared with a direct call here.
    ASSERT_EQ(RunProcessTool({"-q", "--layout=linked", independent, "--set", "planar-input=1",
                              dir.File("in.wav"), dir.File("b.wav")})
                  .exitStatus,
              0);
    std::vector<float> a = ReadWav(dir.File("a.wav")).samples;
    ASSERT_TRUE(AnyNonZero(a));
    ExpectSameBits(a, ReadWav(dir.File("b.wav")).samples);
  }
}

}  // namespace
}  // namespace zvk_test
