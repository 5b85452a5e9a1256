// What a batch finds out before it processes anything (a report it could
// not write, a report over its own list, names too long for a file), and
// what it leaves when a library aborts with many files under way.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/temp_file.h"
#include "tests/tools/test_audio.h"
#include "tests/tools/tool_runner.h"
#include "tools/process/signals.h"

namespace zvk_test {
namespace {

namespace fs = std::filesystem;

class BatchChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_.File("in"));
    ASSERT_TRUE(WriteWav(dir_.File("in/a.wav"), MakeStream(1, 8000, 800, SampleType::Pcm16), 1,
                         8000, SampleType::Pcm16));
  }
  ScratchDir dir_;
};

// A report that cannot be written ends the run before it starts, with
// nothing processed; one named like the --from list would overwrite it.
TEST_F(BatchChecks, AReportThatCannotBeWrittenIsRefusedBeforeTheRun) {
  fs::create_directory(dir_.File("a-directory.csv"));
  const std::string list = dir_.File("list.csv");
  std::ofstream(list) << dir_.File("in/a.wav") << "\n";
  const struct {
    std::string report;
    std::vector<std::string> inputs;
    const char* message;
  } cases[] = {
      {dir_.File("missing/r.csv"), {dir_.File("in")}, "No such file or directory"},
      {dir_.File("a-directory.csv"), {dir_.File("in")}, "is a directory"},
      {list, {"--from", list}, "names the list"},
      {dir_.File("./list.csv"), {"--from", list}, "names the list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    std::vector<std::string> args{"-q", "--out-dir", dir_.File("out"), "--report", c.report};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    ToolResult run = RunProcessTool(args);
    EXPECT_EQ(run.exitStatus, 2) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir_.File("out/a.wav"))) << "processed before the refusal";
  }
  EXPECT_EQ(ReadBytes(list), dir_.File("in/a.wav") + "\n");
}

// An output name is checked before its input is read; one that fits but
// leaves no room for the temporary file's dot and suffix is written.
TEST_F(BatchChecks, OutputNamesAreCheckedFirstAndTheLongestAreWritten) {
  const std::string fits(250, 'f');     // with .wav 254 bytes, the temporary file's 262
  const std::string tooLong(251, 'l');  // 255 bytes as .wav, with .flac 256
  for (const std::string& name : {fits, tooLong}) {
    fs::create_directories(dir_.File(name.substr(0, 1)));
    fs::copy_file(dir_.File("in/a.wav"), dir_.File(name.substr(0, 1) + "/" + name + ".wav"));
  }
  ToolResult wav = RunProcessTool({"-q", "--out-dir", dir_.File("out1"), dir_.File("f")});
  EXPECT_EQ(wav.exitStatus, 0) << wav.err;
  EXPECT_TRUE(fs::exists(dir_.File("out1/" + fits + ".wav")));
  ToolResult flac =
      RunProcessTool({"-q", "--out-dir", dir_.File("out2"), "-t", "flac", dir_.File("l")});
  EXPECT_EQ(flac.exitStatus, 1) << flac.err;
  EXPECT_NE(flac.err.find("has a name too long for a file"), std::string::npos) << flac.err;
}

// The handler of a signal that ends the process at once (an abort inside a
// library) removes every temporary file in existence, however many jobs
// made them.
TEST_F(BatchChecks, AnAbortRemovesEveryTemporaryFileOfAnyNumberOfJobs) {
  constexpr int kFiles = 300;
  const std::string out = dir_.File("out");
  fs::create_directory(out);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    zvk_process::InstallSignalHandlers();
    for (int i = 0; i < kFiles; ++i) {
      // Kept open, as the jobs under way keep theirs.
      new zvk_host::TempFile(out + "/" + std::to_string(i) + ".wav");
    }
    std::abort();
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
  std::size_t left = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    (void)entry;
    ++left;
  }
  EXPECT_EQ(left, 0u);
}

}  // namespace
}  // namespace zvk_test
