// Conventions of command-line audio tools: a file cut short is named and
// processed as far as it goes, -q leaves errors alone, --version.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/tools/test_audio.h"
#include "tests/tools/tool_runner.h"

namespace zvk_test {
namespace {

// A file whose header promises 4800 frames but holds 2000 (as a copy cut
// short leaves it): a note with both counts, and the 2000 frames processed.
TEST(TruncatedInput, IsNotedWithFramesPromisedAndReadAndProcessed) {
  struct Case {
    const char* name;
    int major;
    SampleType type;
    int bytesPerFrame;
  };
  for (const Case c : {Case{"in.wav", SF_FORMAT_WAV, SampleType::Pcm16, 4},
                       Case{"in.aiff", SF_FORMAT_AIFF, SampleType::Pcm24, 6},
                       Case{"in.w64", SF_FORMAT_W64, SampleType::Float, 8}}) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const int rate = 48000;
    const std::vector<float> stream = MakeStream(2, rate, 4800, c.type);
    ASSERT_TRUE(WriteWav(dir.File(c.name), stream, 2, rate, c.type, c.major));
    // Cut the data short: the header stays, 2800 frames of samples go.
    const std::string bytes = ReadBytes(dir.File(c.name));
    const std::size_t header = bytes.size() - 4800u * c.bytesPerFrame;
    ASSERT_EQ(
        truncate(dir.File(c.name).c_str(), static_cast<off_t>(header + 2000u * c.bytesPerFrame)),
        0);
    ToolResult run = RunProcessTool({dir.File(c.name), dir.File("out.wav")});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.err.find("ends after 2000 frames, but its header promises 4800"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("2000 frames (0.042 s)"), std::string::npos) << run.err;
    ReadBack out = ReadWav(dir.File("out.wav"));
    EXPECT_EQ(out.samples.size() + out.codes.size(), 2u * 2000);
  }
}

TEST(TruncatedInput, AWholeFileHasNoNote) {
  ScratchDir dir;
  ASSERT_TRUE(WriteWav(dir.File("in.aiff"), MakeStream(2, 48000, 4800, SampleType::Pcm16), 2, 48000,
                       SampleType::Pcm16, SF_FORMAT_AIFF));
  ToolResult run = RunProcessTool({dir.File("in.aiff"), dir.File("out.aiff")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err.find("note:"), std::string::npos) << run.err;
}

// -q: a run that would print a note of every kind, a warning and the summary
// prints nothing at all; an error still comes through (see bad_input_test).
TEST(Quiet, SilencesEverythingButErrors) {
  ScratchDir dir;
  ASSERT_TRUE(WriteWav(dir.File("in.wav"), MakeStream(1, 96000, 9600, SampleType::Float), 1, 96000,
                       SampleType::Float));
  ASSERT_EQ(truncate(dir.File("in.wav").c_str(), 20000), 0);
  const std::vector<std::string> args = {"--independent", "--set", "sensitivity=150",
                                         dir.File("in.wav"), dir.File("out.flac")};
  ToolResult loud = RunProcessTool(args);
  ASSERT_EQ(loud.exitStatus, 0) << loud.err;
  for (const char* said : {"has no effect", "not an engine rate", "reads back", "holds Signed",
                           "ends after", "wall time"}) {
    EXPECT_NE(loud.err.find(said), std::string::npos) << said << "\n" << loud.err;
  }
  std::vector<std::string> quietArgs{"-q"};
  quietArgs.insert(quietArgs.end(), args.begin(), args.end());
  ToolResult quiet = RunProcessTool(quietArgs);
  ASSERT_EQ(quiet.exitStatus, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(ReadBytes(dir.File("out.flac")).empty(), false);
}

TEST(Version, NamesTheToolAndLibsndfile) {
  ToolResult run = RunProcessTool({"--version"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out.rfind("zvk-process ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("libsndfile-"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
}

}  // namespace
}  // namespace zvk_test
