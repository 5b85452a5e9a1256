// Bad input: one clear line on stderr, exit status 2, and nothing written,
// not even a temporary file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/tools/test_audio.h"
#include "tests/tools/tool_runner.h"

namespace zvk_test {
namespace {

struct BadInputCase {
  const char* name;
  std::vector<std::string> args;  // "@x" stands for the file x in the scratch directory
  const char* message;            // part of the one line on stderr
  std::function<void(const ScratchDir&)> extraSetup = nullptr;
};

// Files every case may use: mono and stereo at 48000 Hz, a mono file at
// another rate and one of another length, three channels, and a text file.
void MakeFiles(const ScratchDir& dir) {
  const int rate = 48000;
  ASSERT_TRUE(WriteWav(dir.File("mono.wav"), MakeStream(1, rate, 4800, SampleType::Pcm16), 1, rate,
                       SampleType::Pcm16));
  ASSERT_TRUE(WriteWav(dir.File("stereo.wav"), MakeStream(2, rate, 4800, SampleType::Pcm16), 2,
                       rate, SampleType::Pcm16));
  ASSERT_TRUE(WriteWav(dir.File("mono44.wav"), MakeStream(1, 44100, 4800, SampleType::Pcm16), 1,
                       44100, SampleType::Pcm16));
  ASSERT_TRUE(WriteWav(dir.File("short.wav"), MakeStream(1, rate, 3000, SampleType::Pcm16), 1, rate,
                       SampleType::Pcm16));
  ASSERT_TRUE(WriteWav(dir.File("three.wav"), std::vector<float>(3 * 480, 0.1f), 3, rate,
                       SampleType::Float));
  std::ofstream(dir.File("text.wav")) << "not audio at all\n";
}

std::vector<std::string> Expand(const ScratchDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> out = {"-q"};
  for (const std::string& arg : args) out.push_back(arg[0] == '@' ? dir.File(arg.substr(1)) : arg);
  return out;
}

class BadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, ExitsWithStatusTwoOneLineAndWritesNothing) {
  const BadInputCase& c = GetParam();
  ScratchDir dir;
  MakeFiles(dir);
  if (c.extraSetup) c.extraSetup(dir);
  const std::vector<std::string> before = dir.Entries();

  ToolResult run = RunProcessTool(Expand(dir, c.args));
  EXPECT_EQ(run.exitStatus, 2) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_EQ(run.err.rfind("zvk-process: ", 0), 0u) << run.err;
  ASSERT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "more than one line: " << run.err;
  EXPECT_TRUE(run.out.empty()) << run.out;
  EXPECT_EQ(dir.Entries(), before) << "something was written";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    ::testing::Values(
        BadInputCase{"MissingInput", {"@absent.wav", "@out.wav"}, "cannot open"},
        BadInputCase{"UnreadableInput", {"@text.wav", "@out.wav"}, "cannot read"},
        BadInputCase{"DirectoryAsInput", {"@", "@out.wav"}, "not a regular file"},
        BadInputCase{"ThreeChannels", {"@three.wav", "@out.wav"}, "3 channels"},
        BadInputCase{"PairedRatesDiffer",
                     {"--primary", "@mono.wav", "--reference", "@mono44.wav", "@out.wav"},
                     "one rate"},
        BadInputCase{"PairedLengthsDiffer",
                     {"--primary", "@mono.wav", "--reference", "@short.wav", "@out.wav"},
                     "--pad"},
        BadInputCase{"PairedThreeChannels",
                     {"--primary", "@mono.wav", "--reference", "@three.wav", "@out.wav"},
                     "take mono or stereo files"},
        BadInputCase{
            "StereoPairIndependent",
            {"--independent", "--primary", "@stereo.wav", "--reference", "@mono.wav", "@out.wav"},
            "--independent processes each channel against silence"},
        BadInputCase{"UnknownLayout",
                     {"--layout", "mid", "@stereo.wav", "@out.wav"},
                     "--layout takes stereo or linked"},
        BadInputCase{
            "StereoLayoutAndIndependent",
            {"--layout", "stereo", "--set", "independent-channels=1", "@stereo.wav", "@out.wav"},
            "give one of them"},
        BadInputCase{"PairedReferenceMissing",
                     {"--primary", "@mono.wav", "--reference", "@absent.wav", "@out.wav"},
                     "cannot open"},
        BadInputCase{"OutIsIn", {"@mono.wav", "@mono.wav"}, "same file"},
        BadInputCase{"OutIsInByAnotherPath", {"@mono.wav", "@./mono.wav"}, "same file"},
        BadInputCase{"OutIsHardLinkOfIn",
                     {"@mono.wav", "@link.wav"},
                     "same file",
                     [](const ScratchDir& d) {
                       ASSERT_EQ(link(d.File("mono.wav").c_str(), d.File("link.wav").c_str()), 0);
                     }},
        BadInputCase{"OutIsPrimary",
                     {"--primary", "@mono.wav", "--reference", "@short.wav", "--pad", "@mono.wav"},
                     "same file"},
        BadInputCase{"OutIsReference",
                     {"--primary", "@mono.wav", "--reference", "@short.wav", "--pad", "@short.wav"},
                     "same file"},
        BadInputCase{"TraceIsIn", {"--trace", "@mono.wav", "@mono.wav", "@out.wav"}, "same file"},
        BadInputCase{"OutInMissingDirectory", {"@mono.wav", "@nodir/out.wav"}, "cannot write"},
        BadInputCase{"UnknownName",
                     {"--set", "loudness=3", "@mono.wav", "@out.wav"},
                     "unknown parameter 'loudness'"},
        BadInputCase{
            "UnknownId", {"--set", "17=1", "@mono.wav", "@out.wav"}, "unknown parameter id 17"},
        BadInputCase{"FractionalValue",
                     {"--set", "sensitivity=50.5", "@mono.wav", "@out.wav"},
                     "must be a 32-bit integer"},
        BadInputCase{
            "WordValue", {"--set", "8=high", "@mono.wav", "@out.wav"}, "must be a 32-bit integer"},
        BadInputCase{
            "EmptyValue", {"--set", "8=", "@mono.wav", "@out.wav"}, "must be a 32-bit integer"},
        BadInputCase{
            "BlankInValue", {"--set", "8= 5", "@mono.wav", "@out.wav"}, "must be a 32-bit integer"},
        BadInputCase{"ValueOutOfRange",
                     {"--set", "8=2147483648", "@mono.wav", "@out.wav"},
                     "must be a 32-bit integer"},
        BadInputCase{"NoEquals", {"--set", "sensitivity", "@mono.wav", "@out.wav"}, "NAME=VALUE"},
        BadInputCase{"BadBuffer", {"--buffer", "0", "@mono.wav", "@out.wav"}, "--buffer"},
        BadInputCase{"UnknownOption", {"--loud", "@mono.wav", "@out.wav"}, "unknown option"},
        BadInputCase{"MissingOut", {"@mono.wav"}, "expected IN and OUT"},
        BadInputCase{"UnknownExtension", {"@mono.wav", "@out.xyz"}, "cannot tell the format"},
        BadInputCase{"UnknownType", {"--type", "xyz", "@mono.wav", "@out.wav"}, "names no format"},
        BadInputCase{"OpusAtARateItLacks", {"@mono44.wav", "@out.opus"}, "cannot write"},
        BadInputCase{
            "StandardInputTwice", {"--primary", "-", "--reference", "-", "@out.wav"}, "only once"},
        BadInputCase{"TraceIsOut", {"--trace", "@out.wav", "@mono.wav", "@out.wav"}, "same file"},
        BadInputCase{"PlotInMissingDirectory",
                     {"--plot", "@nodir/p.png", "@mono.wav", "@out.wav"},
                     "cannot write"},
        BadInputCase{
            "PlotIsIn", {"--plot", "@stereo.wav", "@stereo.wav", "@out.wav"}, "same file"}),
    [](const ::testing::TestParamInfo<BadInputCase>& info) { return info.param.name; });

// Standard input or output opened by the shell on an input file is that
// file: refused as OUT naming it is, before anything is written to it.
TEST(BadInputBoundary, StandardStreamsOnTheInputFileAreRefused) {
  ScratchDir dir;
  MakeFiles(dir);
  const std::string in = dir.File("mono.wav");
  const std::string original = ReadBytes(in);
  struct Case {
    std::vector<std::string> args;
    std::string stdinPath;
    std::string stdoutPath;
    const char* message;
  };
  const Case cases[] = {
      {{in, "-"}, "", in, "standard output names the same file as the input"},
      {{"-", in}, in, "", "names the same file as the input standard input"},
      {{"-", "-"}, in, in, "standard output names the same file as the input standard input"},
      {{"--primary", dir.File("short.wav"), "--reference", in, "--pad", "-"},
       "",
       in,
       "standard output names the same file as the input"},
      {{"--trace", "-", in, dir.File("out.wav")}, "", in, "names the same file as the input"},
  };
  const std::vector<std::string> before = dir.Entries();
  for (const Case& c : cases) {
    std::vector<std::string> args{"-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    ToolResult run = RunToolRedirected(ZVK_PROCESS_PATH, args, c.stdinPath, c.stdoutPath);
    EXPECT_EQ(run.exitStatus, 2) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(in), original);
    EXPECT_EQ(dir.Entries(), before);
  }
  // Standard input on a file no output names is read as usual.
  ToolResult piped = RunToolRedirected(ZVK_PROCESS_PATH, {"-q", "-", dir.File("out.wav")}, in, "");
  EXPECT_EQ(piped.exitStatus, 0) << piped.err;
}

// --pad is what makes paired files of different lengths acceptable: the
// shorter is padded with silence to the longer.
TEST(BadInputBoundary, PadAcceptsDifferentLengths) {
  ScratchDir dir;
  MakeFiles(dir);
  ToolResult run = RunProcessTool({"-q", "--pad", "--primary", dir.File("short.wav"), "--reference",
                                   dir.File("mono.wav"), dir.File("out.wav")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  ReadBack out = ReadWav(dir.File("out.wav"));
  EXPECT_EQ(out.channels, 1);
  EXPECT_EQ(out.codes.size(), 4800u);
}

// "-" is standard input or output; a file called "-" is reached as "./-".
TEST(BadInputBoundary, DotSlashDashIsAPlainFileName) {
  ScratchDir dir;
  MakeFiles(dir);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.File(""));
  ToolResult toDash = RunProcessTool({"-q", "mono.wav", "./-"});
  ToolResult fromDash = RunProcessTool({"-q", "./-", "back.wav"});
  std::filesystem::current_path(previous);
  ASSERT_EQ(toDash.exitStatus, 0) << toDash.err;
  EXPECT_TRUE(toDash.out.empty());
  EXPECT_EQ(ReadWav(dir.File("-")).codes.size(), 4800u);
  EXPECT_EQ(fromDash.exitStatus, 0) << fromDash.err;
  EXPECT_EQ(ReadWav(dir.File("back.wav")).codes.size(), 4800u);
}

// Any signal that ends a run removes its temporary files and leaves no
// OUT, trace or plot. One that asks the run to stop (SIGINT, SIGTERM,
// SIGHUP, the user and timer signals, ...) stops it at the next buffer with
// exit status 128 + the signal's number, as a shell reports a killed
// program; a fault or an abort, which cannot wait, ends it by the signal.
TEST(Interrupt, LeavesNothingBehindAndExitsWith128PlusTheSignal) {
  ScratchDir dir;
  const int rate = 48000;
  ASSERT_TRUE(WriteWav(dir.File("in.wav"), MakeStream(2, rate, 10 * rate, SampleType::Float), 2,
                       rate, SampleType::Float));
  const std::vector<std::string> before = dir.Entries();
  struct Case {
    int signal;
    int exitStatus;  // -1: ended by the signal itself
  };
  const Case cases[] = {{SIGINT, 128 + SIGINT},
                        {SIGTERM, 128 + SIGTERM},
                        {SIGHUP, 128 + SIGHUP},
                        {SIGUSR1, 128 + SIGUSR1},
                        {SIGUSR2, 128 + SIGUSR2},
                        {SIGALRM, 128 + SIGALRM},
                        {SIGXCPU, 128 + SIGXCPU},
                        {SIGRTMIN, 128 + SIGRTMIN},
                        {SIGABRT, -1},
                        {SIGSEGV, -1},
                        {SIGBUS, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    int pid = StartTool(ZVK_PROCESS_PATH, {"-q", "--buffer", "1", "--trace", dir.File("t.csv"),
                                           dir.File("in.wav"), dir.File("out.wav")});
    // Wait until the run has made its temporary files, then stop it.
    for (int i = 0; i < 500 && dir.Entries().size() < before.size() + 2; ++i) usleep(2000);
    ASSERT_EQ(dir.Entries().size(), before.size() + 2) << "no temporary files appeared";
    kill(pid, c.signal);
    EXPECT_EQ(WaitForTool(pid), c.exitStatus) << "the run ended otherwise";
    EXPECT_EQ(dir.Entries(), before);
  }
}

// A file-size limit (ulimit -f) is a write error: exit status 1, one line,
// the old OUT kept and no temporary file left.
TEST(Interrupt, FileSizeLimitIsAWriteErrorThatKeepsTheOldOutput) {
  ScratchDir dir;
  const int rate = 48000;
  ASSERT_TRUE(WriteWav(dir.File("in.wav"), MakeStream(2, rate, 4 * rate, SampleType::Float), 2,
                       rate, SampleType::Float));
  std::ofstream(dir.File("out.wav")) << "the old output\n";
  const std::vector<std::string> before = dir.Entries();
  ToolResult run =
      RunTool("/bin/sh", {"-c", "ulimit -f 200 && exec \"$0\" \"$@\"", ZVK_PROCESS_PATH, "-q",
                          dir.File("in.wav"), dir.File("out.wav")});
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
  EXPECT_EQ(ReadBytes(dir.File("out.wav")), "the old output\n");
  EXPECT_EQ(dir.Entries(), before);
}

// A FIFO without a reader holds the run in its open; SIGTERM still ends it
// at once, and the FIFO stays.
TEST(Interrupt, EndsTheWaitForAFifoReader) {
  ScratchDir dir;
  ASSERT_TRUE(WriteWav(dir.File("in.wav"), MakeStream(1, 16000, 1600, SampleType::Pcm16), 1, 16000,
                       SampleType::Pcm16));
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  const std::vector<std::string> before = dir.Entries();
  int pid = StartTool(ZVK_PROCESS_PATH,
                      {"-q", "--trace", dir.File("t.csv"), dir.File("in.wav"), dir.File("fifo")});
  usleep(200000);
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForTool(pid), 143);
  EXPECT_EQ(dir.Entries(), before);
}

}  // namespace
}  // namespace zvk_test
