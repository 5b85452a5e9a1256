// One file of a batch: the single-run options apply to it, a complete
// output is skipped, and what killed runs left behind is cleared away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/tools/test_audio.h"
#include "tests/tools/tool_runner.h"
#include "tools/process/batch_inputs.h"
#include "tools/process/batch_report.h"
#include "tools/process/batch_run.h"
#include "tools/process/options.h"

namespace zvk_test {
namespace {

namespace fs = std::filesystem;
using zvk_process::BatchItem;
using zvk_process::BatchRow;
using zvk_process::BatchStatus;

// Inserts the program name that ParseOptions expects at argv[0]. Going through the real parser
// gives the tests the same defaults as the tool has. The vector is a copy, so the caller's list is
// unchanged.
zvk_process::Options Parse(std::vector<const char*> argv) {
  argv.insert(argv.begin(), "zvk-process");
  return zvk_process::ParseOptions(static_cast<int>(argv.size()), argv.data());
}

// Sets access and modification time to a fixed second, so the tests need not sleep to make one
// file newer. A failed ASSERT returns from this helper alone; the calling test goes on.
void SetTime(const std::string& path, std::time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class BatchItemTest : public ::testing::Test {
 protected:
  // The pair is two mono files at 22050 Hz but of unequal length, 7000 and 6000 frames, so it is
  // accepted with --pad and refused without. The stereo file serves as the single input and as an
  // unfit half of a pair.
  void SetUp() override {
    ASSERT_TRUE(WriteWav(dir_.File("stereo.wav"), MakeStream(2, 16000, 9000, SampleType::Pcm16, 3),
                         2, 16000, SampleType::Pcm16));
    ASSERT_TRUE(WriteWav(dir_.File("talk.wav"), MakeStream(1, 22050, 7000, SampleType::Pcm24, 4), 1,
                         22050, SampleType::Pcm24));
    ASSERT_TRUE(WriteWav(dir_.File("noise.wav"),
                         ChannelOf(MakeStream(2, 22050, 6000, SampleType::Pcm24, 5), 2, 0), 1,
                         22050, SampleType::Pcm24));
  }
  ScratchDir dir_;
};

// Runs each case twice, as a separate process on one file and through ProcessBatchItem here, and
// wants the same bytes or a refusal from both.
TEST_F(BatchItemTest, TheSingleRunOptionsApplyToEachFile) {
  const struct {
    std::vector<const char*> options;
    bool pair;
  } cases[] = {
      {{}, false},
      {{"--set", "input-gain-db=6", "--buffer", "100"}, false},
      {{"--independent", "--float"}, false},
      {{"-t", "flac"}, false},
      {{}, true},
      {{"--pad", "--set", "16=1"}, true},
  };
  for (const auto& c : cases) {
    std::vector<const char*> batchArgs = c.options;
    // Needed for the parser to accept a batch. Neither value is used, because the item below
    // carries its own paths.
    batchArgs.insert(batchArgs.end(), {"--out-dir", "unused", "x.wav"});
    const zvk_process::Options options = Parse(batchArgs);
    BatchItem item;
    item.input = dir_.File(c.pair ? "talk.wav" : "stereo.wav");
    item.reference = c.pair ? dir_.File("noise.wav") : "";
    // The "batch" directory does not exist yet; ProcessBatchItem has to make it.
    item.output = dir_.File("batch/out.wav");

    std::vector<std::string> single(c.options.begin(), c.options.end());
    if (c.pair) {
      single.insert(single.end(), {"--primary", item.input, "--reference", item.reference});
    } else {
      single.push_back(item.input);
    }
    single.push_back(dir_.File("single.wav"));
    const ToolResult run = RunProcessTool(single);
    const BatchRow row = zvk_process::ProcessBatchItem(item, options);
    SCOPED_TRACE(testing::PrintToString(single));
    // Taken by the pair without --pad, whose 7000 and 6000 frames do not match.
    if (run.exitStatus != 0) {
      // --pad is needed for files of two lengths: both refuse without it.
      EXPECT_EQ(row.status, BatchStatus::BadInput);
      EXPECT_NE(row.error, "");
      EXPECT_FALSE(fs::exists(item.output));
      continue;
    }
    ASSERT_EQ(row.status, BatchStatus::Ok) << row.error;
    EXPECT_EQ(ReadBytes(item.output), ReadBytes(dir_.File("single.wav")));
    EXPECT_TRUE(row.measured);
    // Without this the next case would find a complete output newer than its input and report
    // Skipped instead of Ok.
    fs::remove(item.output);
    fs::remove(dir_.File("single.wav"));
  }
}

TEST_F(BatchItemTest, ACompleteOutputIsSkippedUnlessItsInputIsNewerOrOverwriteIsAsked) {
  const zvk_process::Options options = Parse({"--out-dir", "unused", "x.wav"});
  BatchItem item{dir_.File("stereo.wav"), "", dir_.File("out/deep/stereo.wav"), ""};
  ASSERT_EQ(zvk_process::ProcessBatchItem(item, options).status, BatchStatus::Ok);
  const std::string processed = ReadBytes(item.output);

  // Text that processing could not produce, so the contents show whether the file was rewritten.
  // It also shows that a skip goes by the file times and does not check that the output is audio.
  std::ofstream(item.output, std::ios::trunc) << "kept";
  // Input at 1000 and output at 2000: the output is newer, so the item is skipped.
  SetTime(item.input, 1000);
  SetTime(item.output, 2000);
  EXPECT_EQ(zvk_process::ProcessBatchItem(item, options).status, BatchStatus::Skipped);
  EXPECT_EQ(ReadBytes(item.output), "kept");

  SetTime(item.input, 3000);  // the input changed after the output was written
  EXPECT_EQ(zvk_process::ProcessBatchItem(item, options).status, BatchStatus::Ok);
  EXPECT_EQ(ReadBytes(item.output), processed);

  // Writing sets the output's time to now, far later than the input's 3000, so without --overwrite
  // this would be skipped again.
  std::ofstream(item.output, std::ios::trunc) << "kept";
  const zvk_process::Options overwrite = Parse({"--out-dir", "unused", "--overwrite", "x.wav"});
  EXPECT_EQ(zvk_process::ProcessBatchItem(item, overwrite).status, BatchStatus::Ok);
  EXPECT_EQ(ReadBytes(item.output), processed);
}

TEST_F(BatchItemTest, FailuresAreTheRowsStatusAndLeaveNothing) {
  const zvk_process::Options options = Parse({"--out-dir", "unused", "x.wav"});
  // A regular file in the place of a directory makes creating "blocker/" fail whatever the user's
  // permissions. That is a failure of the output side, hence Failed and not BadInput.
  std::ofstream(dir_.File("blocker")) << "a file where a directory should be";
  // The third item arrives with an error already set by the collecting step. It must be reported
  // as it is, though its input is readable. The empty message of the last case matches any text,
  // so there the status is what counts.
  const struct {
    BatchItem item;
    BatchStatus status;
    const char* message;
  } cases[] = {
      {{dir_.File("absent.wav"), "", dir_.File("out/absent.wav"), ""},
       BatchStatus::BadInput,
       "absent.wav"},
      {{dir_.File("stereo.wav"), "", dir_.File("blocker/stereo.wav"), ""},
       BatchStatus::Failed,
       "cannot make the directory"},
      {{dir_.File("stereo.wav"), "", dir_.File("out/clash.wav"), "also the output of x"},
       BatchStatus::BadInput,
       "also the output of x"},
      // A pair is two mono files of one rate.
      {{dir_.File("stereo.wav"), dir_.File("talk.wav"), dir_.File("out/pair.wav"), ""},
       BatchStatus::BadInput,
       ""},
  };
  for (const auto& c : cases) {
    const BatchRow row = zvk_process::ProcessBatchItem(c.item, options);
    EXPECT_EQ(row.status, c.status) << c.item.output << ": " << row.error;
    EXPECT_NE(row.error.find(c.message), std::string::npos) << row.error;
    // An unmeasured row leaves its figures empty in the report, so a failure cannot look like
    // silence.
    EXPECT_FALSE(row.measured);
    EXPECT_FALSE(fs::exists(c.item.output));
  }
  // The directory may have been made before an item failed, but it must hold nothing, including
  // hidden temporaries. The exists test comes first because is_empty throws on a missing path.
  EXPECT_FALSE(fs::exists(dir_.File("out")) && !fs::is_empty(dir_.File("out")));
}

TEST_F(BatchItemTest, AListOnStandardInputHoldsFilesAndPairs) {
  // The first line is a single file, the second a pair split by a tab, so one list mixes both
  // kinds.
  const std::string list =
      dir_.File("stereo.wav") + "\n" + dir_.File("talk.wav") + "\t" + dir_.File("noise.wav") + "\n";
  const std::string out = dir_.File("listed");
  const ToolResult batch =
      RunToolPiped(ZVK_PROCESS_PATH, {"--pad", "--out-dir", out, "--from", "-"}, list);
  EXPECT_EQ(batch.exitStatus, 0) << batch.err;
  const ToolResult pair =
      RunProcessTool({"-q", "--pad", "--primary", dir_.File("talk.wav"), "--reference",
                      dir_.File("noise.wav"), dir_.File("pair.wav")});
  ASSERT_EQ(pair.exitStatus, 0) << pair.err;
  // A pair's output is named after its first file, the primary; the reference leaves no trace in
  // the path.
  const std::string mirrored = out + "/" + zvk_process::MirroredPath(dir_.File("talk.wav"));
  EXPECT_EQ(ReadBytes(mirrored), ReadBytes(dir_.File("pair.wav")));
  EXPECT_TRUE(fs::exists(out + "/" + zvk_process::MirroredPath(dir_.File("stereo.wav"))));
}

TEST_F(BatchItemTest, StaleTemporariesBesideTheOutputsAreRemovedAndNothingElse) {
  fs::create_directories(dir_.File("out/set"));
  // A temporary is a dot, the output's file name, a dot and exactly six characters, in the
  // output's own directory.
  const std::vector<std::string> stale{"out/set/.a.wav.Ab12Cd", "out/.b.flac.zzzzzz"};
  // Each is one step off that form: seven characters, a name no item writes, the output itself, no
  // suffix, and no leading dot.
  const std::vector<std::string> kept{"out/set/.a.wav.Ab12Cde", "out/set/.c.wav.Ab12Cd",
                                      "out/set/a.wav", "out/.b.flac", "out/set/x.a.wav.Ab12Cd"};
  for (const auto& name : stale) std::ofstream(dir_.File(name)) << "x";
  for (const auto& name : kept) std::ofstream(dir_.File(name)) << "x";
  // Matching goes by the outputs; the inputs named here do not exist. "out/none" is missing too
  // and must be passed over without an error.
  const std::vector<BatchItem> items{{"a.wav", "", dir_.File("out/set/a.wav"), ""},
                                     {"b.flac", "", dir_.File("out/b.flac"), ""},
                                     {"gone.wav", "", dir_.File("out/none/gone.wav"), ""}};
  EXPECT_EQ(zvk_process::RemoveStaleTemporaries(items), stale.size());
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir_.File(name))) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir_.File(name))) << name;
}

}  // namespace
}  // namespace zvk_test

namespace zvk_test {
namespace {

// The figures columns of a report row: duration_s up to the seconds taken.
std::vector<std::string> Figures(const std::map<std::string, std::string>& row) {
  const std::vector<std::string>& columns = zvk_process::ReportColumns();
  std::vector<std::string> figures;
  // Starts at index 6, which is roles in the header the CSV test expects, so status, error and
  // notes are left out: they may differ between a processed and a skipped row. The bound c + 1
  // drops the last column, the seconds taken, which varies from run to run.
  for (std::size_t c = 6; c + 1 < columns.size(); ++c) figures.push_back(row.at(columns[c]));
  return figures;
}

TEST_F(BatchItemTest, AResumedRunKeepsTheFiguresOfTheFilesItSkips) {
  for (const char* report : {"run.csv", "run.json"}) {
    SCOPED_TRACE(report);
    // One output directory per report format; with a shared one, the first JSON run would skip
    // what the CSV run wrote.
    const std::string out = dir_.File(std::string("out-") + report);
    // The same command is used for all three runs, so each finds the report of the one before at
    // the path it will write.
    const std::vector<std::string> run = {"-q",
                                          "--out-dir",
                                          out,
                                          "--report",
                                          dir_.File(report),
                                          dir_.File("stereo.wav"),
                                          dir_.File("talk.wav")};
    ASSERT_EQ(RunProcessTool(run).exitStatus, 0);
    const auto first = zvk_process::ReadReport(dir_.File(report));
    ASSERT_EQ(first.size(), 2u);
    // One output goes: the second run redoes it and skips the other.
    fs::remove(first[1].at("output"));
    ASSERT_EQ(RunProcessTool(run).exitStatus, 0);
    const auto second = zvk_process::ReadReport(dir_.File(report));
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].at("status"), "skipped");
    EXPECT_EQ(second[1].at("status"), "ok");
    // Guards the comparisons below, which would also hold if both reports had empty figures.
    EXPECT_NE(first[0].at("peak_in_dbfs"), "");
    EXPECT_EQ(Figures(second[0]), Figures(first[0]));
    EXPECT_EQ(Figures(second[1]), Figures(first[1]));
    // And the run after that, skipping both, keeps them again.
    ASSERT_EQ(RunProcessTool(run).exitStatus, 0);
    const auto third = zvk_process::ReadReport(dir_.File(report));
    // This file was processed in the second run and skipped in the third, so its figures have now
    // been carried over once as well.
    EXPECT_EQ(Figures(third[1]), Figures(first[1]));
  }
}

}  // namespace
}  // namespace zvk_test
