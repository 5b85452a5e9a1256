// An output counts as done only once it is on the disk: its file is synced
// before the rename that gives it its name, and its directory after, so
// that "an output that exists is complete" also holds across a power cut.
// The order is read from a log of the tool's own fsync and rename calls
// (tests/tools/sync_log_preload.c, loaded with LD_PRELOAD).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/test_audio.h"
#include "tests/tools/tool_runner.h"

namespace zvk_test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The tool run with the log loaded; returns the log's lines.
std::vector<std::string> SyncLog(const ScratchDir& dir, const std::vector<std::string>& args) {
  const std::string log = dir.File("sync.log");
  // A sanitized build's runtime wants to be the first library loaded; the
  // log only wraps three calls it does not intercept.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asanBefore = asan != nullptr ? asan : "";
  setenv("ASAN_OPTIONS", (asanBefore + ":verify_asan_link_order=0").c_str(), 1);
  setenv("LD_PRELOAD", ZVK_SYNC_LOG_PATH, 1);
  setenv("ZVK_SYNC_LOG", log.c_str(), 1);
  ToolResult run = RunProcessTool(args);
  unsetenv("LD_PRELOAD");
  unsetenv("ZVK_SYNC_LOG");
  if (asan != nullptr) {
    setenv("ASAN_OPTIONS", asanBefore.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  return fs::exists(log) ? Lines(ReadBytes(log)) : std::vector<std::string>{};
}

// For each output: "fsync TEMP", then "rename TEMP OUT", then "fsync DIR".
void ExpectSyncedAroundRename(const std::vector<std::string>& log, const std::string& out) {
  SCOPED_TRACE(out);
  const std::string dir = fs::path(out).parent_path().string();
  std::size_t renamed = log.size();
  std::string temporary;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const std::string suffix = " " + out;
    if (log[i].starts_with("rename ") && log[i].ends_with(suffix)) {
      renamed = i;
      temporary = log[i].substr(7, log[i].size() - 7 - suffix.size());
    }
  }
  ASSERT_LT(renamed, log.size()) << "never renamed into place";
  bool fileSynced = false;
  for (std::size_t i = 0; i < renamed; ++i)
    fileSynced = fileSynced || log[i] == "fsync " + temporary;
  EXPECT_TRUE(fileSynced) << temporary << " not synced before its rename";
  bool dirSynced = false;
  for (std::size_t i = renamed + 1; i < log.size(); ++i)
    dirSynced = dirSynced || log[i] == "fsync " + dir;
  EXPECT_TRUE(dirSynced) << dir << " not synced after the rename";
}

TEST(DurableOutput, FileAndDirectoryAreSyncedAroundTheRename) {
  ScratchDir dir;
  fs::create_directories(dir.File("in/set"));
  for (const char* name : {"in/a.wav", "in/set/b.wav"}) {
    ASSERT_TRUE(WriteWav(dir.File(name), MakeStream(1, 8000, 800, SampleType::Pcm16), 1, 8000,
                         SampleType::Pcm16));
  }
  // One run, with its trace.
  const std::vector<std::string> single =
      SyncLog(dir, {"-q", "--trace", dir.File("t.csv"), dir.File("in/a.wav"), dir.File("o.wav")});
  ExpectSyncedAroundRename(single, dir.File("o.wav"));
  ExpectSyncedAroundRename(single, dir.File("t.csv"));
  fs::remove(dir.File("sync.log"));
  // A batch with its report.
  const std::vector<std::string> batch = SyncLog(
      dir, {"-q", "--out-dir", dir.File("out"), "--report", dir.File("r.csv"), dir.File("in")});
  ExpectSyncedAroundRename(batch, dir.File("out/a.wav"));
  ExpectSyncedAroundRename(batch, dir.File("out/set/b.wav"));
  ExpectSyncedAroundRename(batch, dir.File("r.csv"));
}

}  // namespace
}  // namespace zvk_test
