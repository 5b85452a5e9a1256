// --plot draws the trace plot for any run: to a file, which keeps the
// rules of OUT, or to standard output; the audio is the same as without it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/test_audio.h"
#include "tests/tools/tool_runner.h"

namespace zvk_test {
namespace {

const std::string kPngSignature = "\x89PNG\r\n\x1a\n";

TEST(Plot, IsDrawnForStereoAndMonoRuns) {
  ScratchDir dir;
  ASSERT_TRUE(WriteWav(dir.File("stereo.wav"), MakeStream(2, 44100, 44100, SampleType::Pcm16), 2,
                       44100, SampleType::Pcm16));
  ASSERT_TRUE(WriteWav(dir.File("mono.wav"), MakeStream(1, 16000, 16000, SampleType::Float), 1,
                       16000, SampleType::Float));
  for (const char* in : {"stereo.wav", "mono.wav"}) {
    SCOPED_TRACE(in);
    ToolResult plain = RunProcessTool({"-q", dir.File(in), dir.File("plain.wav")});
    ToolResult plotted =
        RunProcessTool({"-q", "--plot", dir.File("p.png"), dir.File(in), dir.File("out.wav")});
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;
    ASSERT_EQ(plotted.exitStatus, 0) << plotted.err;
    EXPECT_EQ(plotted.err, "");
    EXPECT_EQ(ReadBytes(dir.File("p.png")).substr(0, 8), kPngSignature);
    EXPECT_EQ(ReadBytes(dir.File("out.wav")), ReadBytes(dir.File("plain.wav")));
  }
  for (const std::string& name : dir.Entries()) EXPECT_NE(name[0], '.') << "left behind: " << name;
}

TEST(Plot, GoesToStandardOutputOrKeepsTheModeOfAnExistingFile) {
  ScratchDir dir;
  ASSERT_TRUE(WriteWav(dir.File("in.wav"), MakeStream(2, 48000, 9600, SampleType::Float), 2, 48000,
                       SampleType::Float));
  ToolResult piped =
      RunToolPiped(ZVK_PROCESS_PATH, {"-q", "--plot", "-", dir.File("in.wav"), "/dev/null"}, "");
  ASSERT_EQ(piped.exitStatus, 0) << piped.err;
  EXPECT_EQ(piped.out.substr(0, 8), kPngSignature);

  ASSERT_TRUE(WriteWav(dir.File("p.png"), {0.0f}, 1, 8000, SampleType::Float));
  ASSERT_EQ(chmod(dir.File("p.png").c_str(), 0600), 0);
  ToolResult run =
      RunProcessTool({"-q", "--plot", dir.File("p.png"), dir.File("in.wav"), dir.File("out.wav")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  struct stat st {};
  ASSERT_EQ(stat(dir.File("p.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadBytes(dir.File("p.png")).substr(0, 8), kPngSignature);
}

// The title holds the input's name, drawn as it is: "$\foo$" is no
// mathematics to parse (an unknown command would stop the plot).
TEST(Plot, DrawsAnInputNameWithDollarsLiterally) {
  ScratchDir dir;
  const std::string in = dir.File("take $\\foo$ a$b$c.wav");
  ASSERT_TRUE(
      WriteWav(in, MakeStream(1, 16000, 16000, SampleType::Pcm16), 1, 16000, SampleType::Pcm16));
  ToolResult run = RunProcessTool({"-q", "--plot", dir.File("p.png"), in, dir.File("out.wav")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(ReadBytes(dir.File("p.png")).substr(0, 8), kPngSignature);
}

// A plot that fails after the audio is processed costs only the plot: OUT
// and the trace are written as without --plot, the run exits with status 1
// saying so, and no temporary file is left. (A matplotlib without pyplot,
// ahead of Debian's on PYTHONPATH, passes the check made before the run and
// fails the script.)
TEST(Plot, AFailedPlotKeepsTheProcessedAudio) {
  ScratchDir dir;
  ASSERT_TRUE(WriteWav(dir.File("in.wav"), MakeStream(2, 16000, 16000, SampleType::Pcm16), 2, 16000,
                       SampleType::Pcm16));
  ToolResult plain = RunProcessTool(
      {"-q", "--trace", dir.File("plain.csv"), dir.File("in.wav"), dir.File("plain.wav")});
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  ScratchDir fakePython;
  std::filesystem::create_directory(fakePython.File("matplotlib"));
  std::ofstream(fakePython.File("matplotlib/__init__.py")) << "def use(backend):\n    pass\n";
  ASSERT_EQ(setenv("PYTHONPATH", fakePython.File("").c_str(), 1), 0);
  ToolResult run = RunProcessTool({"-q", "--plot", dir.File("p.png"), "--trace", dir.File("t.csv"),
                                   dir.File("in.wav"), dir.File("out.wav")});
  unsetenv("PYTHONPATH");
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_NE(run.err.find("not drawn; " + dir.File("out.wav") + " and the trace are written"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadBytes(dir.File("out.wav")), ReadBytes(dir.File("plain.wav")));
  EXPECT_EQ(ReadBytes(dir.File("t.csv")), ReadBytes(dir.File("plain.csv")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("p.png")));
  for (const std::string& name : dir.Entries()) EXPECT_NE(name[0], '.') << "left behind: " << name;
}

// Without matplotlib (hidden here by a package of that name that fails to
// import, ahead of Debian's on PYTHONPATH) the run stops before it reads or
// writes anything, with a line naming the package to install.
TEST(Plot, MissingMatplotlibStopsTheRunBeforeAnythingIsWritten) {
  ScratchDir dir;
  ASSERT_TRUE(WriteWav(dir.File("in.wav"), MakeStream(1, 8000, 800, SampleType::Pcm16), 1, 8000,
                       SampleType::Pcm16));
  ScratchDir fakePython;
  std::filesystem::create_directory(fakePython.File("matplotlib"));
  std::ofstream(fakePython.File("matplotlib/__init__.py")) << "raise ImportError('hidden')\n";
  const std::vector<std::string> before = dir.Entries();
  ASSERT_EQ(setenv("PYTHONPATH", fakePython.File("").c_str(), 1), 0);
  ToolResult run =
      RunProcessTool({"--plot", dir.File("p.png"), dir.File("in.wav"), dir.File("out.wav")});
  unsetenv("PYTHONPATH");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find("python3-matplotlib"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_EQ(dir.Entries(), before);
}

}  // namespace
}  // namespace zvk_test
