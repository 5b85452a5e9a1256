// A batch writes inside its output directory only and reads only inputs:
// file names that hold tabs and line ends cannot steer an output out of
// DIR through a plan, and what lies under DIR is never taken as an input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/test_audio.h"
#include "tests/tools/tool_runner.h"

namespace zvk_test {
namespace {

namespace fs = std::filesystem;

// The regular files under `dir`, by path relative to it, sorted.
std::vector<std::string> FilesUnder(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), dir).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void WriteShortWav(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_TRUE(
      WriteWav(path, MakeStream(1, 8000, 800, SampleType::Pcm16), 1, 8000, SampleType::Pcm16));
}

// A directory named "x.wav<tab><tab>" holding "tmp/NAME<newline># .wav": a
// plan printed raw and split at tabs and line ends would send the output
// to /tmp/NAME.
TEST(BatchBoundaries, NamesWithTabsAndLineEndsStayInsideTheOutputDirectory) {
  ScratchDir dir;
  const std::string target = "/tmp/zvk-batch-planted-" + std::to_string(getpid()) + ".wav";
  const std::string hostile =
      "x.wav\t\t/tmp/zvk-batch-planted-" + std::to_string(getpid()) + ".wav\n# .wav";
  WriteShortWav(dir.File("archive/" + hostile));
  WriteShortWav(dir.File("archive/plain.wav"));

  const std::string out = dir.File("out");
  ToolResult plan = RunProcessTool({"--out-dir", out, "--plan", dir.File("archive")});
  ASSERT_EQ(plan.exitStatus, 0) << plan.err;
  EXPECT_EQ(std::count(plan.out.begin(), plan.out.end(), '\n'), 2) << plan.out;
  std::ofstream(dir.File("plan.tsv")) << plan.out;
  ToolResult run = RunProcessTool({"-q", "--out-dir", out, "--items", dir.File("plan.tsv")});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_FALSE(fs::exists(target)) << "written outside the output directory";
  unlink(target.c_str());
  EXPECT_EQ(FilesUnder(out), (std::vector<std::string>{"plain.wav", hostile}));

  // A plan edited to point outside fails that item and writes nothing there.
  std::ofstream(dir.File("edited.tsv")) << dir.File("archive/plain.wav") + "\t\t" + target + "\n";
  ToolResult edited = RunProcessTool({"-q", "--out-dir", out, "--items", dir.File("edited.tsv")});
  EXPECT_EQ(edited.exitStatus, 1) << edited.err;
  EXPECT_NE(edited.err.find("outside the output directory"), std::string::npos) << edited.err;
  EXPECT_FALSE(fs::exists(target));
  unlink(target.c_str());
}

TEST(BatchBoundaries, TheOutputDirectoryIsNeverAnInput) {
  ScratchDir dir;
  const std::string in = dir.File("in");
  WriteShortWav(in + "/a.wav");
  WriteShortWav(in + "/set/b.wav");

  // DIR equal to an input directory (its outputs would be its inputs).
  for (const std::string& outDir : {in, in + "/", in + "/set/.."}) {
    ToolResult same = RunProcessTool({"-q", "--out-dir", outDir, in});
    EXPECT_EQ(same.exitStatus, 2) << outDir << ": " << same.err;
    EXPECT_NE(same.err.find("output directory"), std::string::npos) << same.err;
  }
  EXPECT_EQ(FilesUnder(in), (std::vector<std::string>{"a.wav", "set/b.wav"}));

  // DIR inside an input directory, with a type whose outputs a walk takes:
  // the second run finds the same inputs and skips them.
  const std::string inner = in + "/processed";
  for (int run = 0; run < 2; ++run) {
    ToolResult batch =
        RunProcessTool({"--out-dir", inner, "-t", "flac", "--report", dir.File("r.csv"), in});
    EXPECT_EQ(batch.exitStatus, 0) << batch.err;
    EXPECT_NE(batch.err.find(run == 0 ? "2 files: 2 processed" : "2 files: 0 processed, 2 skipped"),
              std::string::npos)
        << batch.err;
  }
  EXPECT_EQ(FilesUnder(inner), (std::vector<std::string>{"a.flac", "set/b.flac"}));

  // A list found by walking a tree that holds DIR, made and run again and
  // again: the outputs of one run are never inputs of the next.
  for (int run = 0; run < 3; ++run) {
    std::string list;
    for (const std::string& file : FilesUnder(in)) list += in + "/" + file + "\n";
    ToolResult listed =
        RunToolPiped(ZVK_PROCESS_PATH, {"-q", "--out-dir", inner, "--from", "-"}, list);
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
  }
  const std::vector<std::string> mirrored = FilesUnder(inner);
  for (const std::string& file : mirrored) {
    EXPECT_EQ(file.find("processed"), std::string::npos) << "nested: " << file;
  }
  EXPECT_EQ(mirrored.size(), 4u);
}

}  // namespace
}  // namespace zvk_test
