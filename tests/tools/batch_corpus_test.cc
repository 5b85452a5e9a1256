// zvk-process --out-dir over a generated corpus of a few hundred short files
// of mixed rates, channel counts and formats, some of them broken: what a
// batch writes is what single runs write, whatever the number of workers,
// also after a run stopped by SIGTERM is started again.
#include "tests/tools/batch_corpus.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/tool_runner.h"

namespace zvk_test {
namespace {

namespace fs = std::filesystem;

constexpr int kGoodFiles = 240;
constexpr double kSeconds = 0.12;
const char* const kMissing = "no-such-take.wav";  // named on the command line, never there

// One CSV row per line, fields split at commas outside quotes.
std::vector<std::map<std::string, std::string>> ReadCsv(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::vector<std::string>> lines;
  std::string line;
  while (std::getline(file, line)) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    lines.push_back(fields);
  }
  std::vector<std::map<std::string, std::string>> rows;
  for (std::size_t r = 1; r < lines.size(); ++r) {
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < lines[0].size() && i < lines[r].size(); ++i) {
      row[lines[0][i]] = lines[r][i];
    }
    rows.push_back(row);
  }
  return rows;
}

// Every regular file under `dir` by relative path, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files[entry.path().lexically_relative(dir).string()] = ReadBytes(entry.path().string());
    }
  }
  return files;
}

// The whole outputs under `dir`, not the temporary files beside them.
std::size_t CountOutputs(const fs::path& dir) {
  std::size_t count = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    const bool hidden = it->path().filename().string().starts_with('.');
    count += !hidden && it->is_regular_file(error) ? 1 : 0;
  }
  return count;
}

std::vector<std::string> Hidden(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with('.')) names.push_back(entry.path());
  }
  return names;
}

std::string LastLine(const std::string& text) {
  std::string trimmed = text.substr(0, text.find_last_not_of('\n') + 1);
  return trimmed.substr(trimmed.find_last_of('\n') + 1);
}

// The corpus and one batch over it with eight workers, made once for all
// the tests here.
class BatchCorpus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new ScratchDir;
    files_ = WriteCorpus(Corpus(), kGoodFiles, kSeconds);
    reference_ = new ToolResult(
        Run(scratch_->File("out8"), {"-j", "8", "--report", scratch_->File("report8.csv")}));
  }
  static void TearDownTestSuite() {
    delete reference_;
    delete scratch_;
  }

  static std::string Corpus() { return scratch_->File("corpus"); }
  static std::vector<std::string> Arguments(const std::string& outDir,
                                            const std::vector<std::string>& extra) {
    std::vector<std::string> arguments{"--out-dir", outDir, Corpus(), kMissing};
    arguments.insert(arguments.begin(), extra.begin(), extra.end());
    return arguments;
  }
  static ToolResult Run(const std::string& outDir, const std::vector<std::string>& extra) {
    return RunProcessTool(Arguments(outDir, extra));
  }

  static ScratchDir* scratch_;
  static std::vector<CorpusFile> files_;
  static ToolResult* reference_;
};

ScratchDir* BatchCorpus::scratch_ = nullptr;
std::vector<CorpusFile> BatchCorpus::files_;
ToolResult* BatchCorpus::reference_ = nullptr;

TEST_F(BatchCorpus, EveryOutputIsTheBytesOfASingleRun) {
  ASSERT_EQ(reference_->exitStatus, 1) << reference_->err;
  const auto batch = Tree(scratch_->File("out8"));
  int compared = 0;
  for (const CorpusFile& file : files_) {
    if (file.kind == CorpusKind::NotAudio || file.kind == CorpusKind::Empty) {
      EXPECT_EQ(batch.count(file.path), 0u) << file.path;
      continue;
    }
    const std::string single = scratch_->File("single.out");
    fs::remove(single);
    fs::path in = fs::path(Corpus()) / file.path;
    // The same format as the input: the single run's OUT keeps the extension.
    const std::string out = single + in.extension().string();
    const ToolResult run = RunProcessTool({"-q", in.string(), out});
    if (run.exitStatus != 0) {
      // A file a single run refuses, the batch refuses too.
      EXPECT_EQ(batch.count(file.path), 0u) << file.path << ": " << run.err;
      continue;
    }
    ASSERT_EQ(batch.count(file.path), 1u) << file.path;
    EXPECT_EQ(batch.at(file.path), ReadBytes(out)) << file.path;
    fs::remove(out);
    ++compared;
  }
  EXPECT_GE(compared, kGoodFiles + 1);  // the good ones and the truncated WAV
}

TEST_F(BatchCorpus, OneWorkerWritesWhatEightWrite) {
  const ToolResult one = Run(scratch_->File("out1"), {"-j", "1"});
  EXPECT_EQ(one.exitStatus, 1) << one.err;
  const auto a = Tree(scratch_->File("out1"));
  const auto b = Tree(scratch_->File("out8"));
  EXPECT_GE(a.size(), static_cast<std::size_t>(kGoodFiles));
  EXPECT_TRUE(a == b) << a.size() << " files against " << b.size();
}

TEST_F(BatchCorpus, ReportHasOneRowPerInputInOrderWithTheBrokenMarked) {
  const auto rows = ReadCsv(scratch_->File("report8.csv"));
  ASSERT_EQ(rows.size(), files_.size() + 1);
  std::map<std::string, std::map<std::string, std::string>> byPath;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    // The directory's files in sorted order, then the missing one.
    EXPECT_EQ(rows[i].at("path"), (fs::path(Corpus()) / files_[i].path).string());
    byPath[files_[i].path] = rows[i];
  }
  EXPECT_EQ(rows.back().at("path"), kMissing);
  EXPECT_EQ(rows.back().at("status"), "bad-input");
  EXPECT_NE(rows.back().at("error").find(kMissing), std::string::npos);

  int failures = 1;
  for (const CorpusFile& file : files_) {
    const auto& row = byPath[file.path];
    SCOPED_TRACE(file.path);
    switch (file.kind) {
      case CorpusKind::Good:
        EXPECT_EQ(row.at("status"), "ok");
        EXPECT_EQ(row.at("error"), "");
        EXPECT_NEAR(std::stod(row.at("duration_s")), file.seconds, 1.0 / 8000);
        EXPECT_NE(row.at("rms_out_dbfs"), "");
        EXPECT_NE(row.at("mean_lift_db"), "");
        // The corpus has mono and stereo files; the line names the roles.
        EXPECT_TRUE(row.at("roles") == "mono" ||
                    row.at("roles") == "stereo (ch0 left, ch1 right, against silence)")
            << row.at("roles");
        EXPECT_NE(reference_->err.find(": " + row.at("path") + ": " + row.at("roles") + "; "),
                  std::string::npos)
            << reference_->err;
        break;
      case CorpusKind::Truncated:
        EXPECT_EQ(row.at("status"), "ok");
        EXPECT_NE(row.at("notes").find("header promises"), std::string::npos);
        EXPECT_LT(std::stod(row.at("duration_s")), 0.7);
        break;
      case CorpusKind::CutFlac:
        // libsndfile may read a cut FLAC up to the cut or refuse it; a
        // failure is counted like any other.
        if (row.at("status") != "ok") {
          EXPECT_NE(row.at("error"), "");
          ++failures;
        }
        break;
      case CorpusKind::NotAudio:
      case CorpusKind::Empty:
        EXPECT_EQ(row.at("status"), "bad-input");
        EXPECT_NE(row.at("error"), "");
        EXPECT_EQ(row.at("duration_s"), "");
        ++failures;
        break;
    }
  }
  EXPECT_NE(LastLine(reference_->err).find(std::to_string(failures) + " failed"), std::string::npos)
      << reference_->err;
  // Each failure has its own line on stderr, each file processed its line
  // of lift, and the last line counts them.
  std::size_t lines = 0;
  std::size_t liftLines = 0;
  for (std::size_t start = 0, end; (end = reference_->err.find('\n', start)) != std::string::npos;
       start = end + 1) {
    ++lines;
    const std::string line = reference_->err.substr(start, end - start);
    if (line.find("; lift ") != std::string::npos || line.find("; no lift") != std::string::npos) {
      ++liftLines;
    }
  }
  std::size_t processed = 0;
  for (const auto& row : rows) processed += row.at("status") == "ok" ? 1 : 0;
  EXPECT_EQ(liftLines, processed) << reference_->err;
  EXPECT_EQ(lines, static_cast<std::size_t>(failures) + processed + 1) << reference_->err;
}

TEST_F(BatchCorpus, StoppedBySigtermAndRunAgainEndsWithTheSameBytes) {
  const std::string out = scratch_->File("out-stopped");
  // One worker, so that the run is surely still going when a few outputs
  // are there.
  const std::vector<std::string> options{"-j", "1"};
  std::vector<std::string> first = options;
  first.insert(first.end(), {"--report", scratch_->File("report-stopped.csv")});
  const int pid = StartTool(ZVK_PROCESS_PATH, Arguments(out, first));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (CountOutputs(out) < 10 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(WaitForTool(pid), 128 + SIGTERM);
  const std::size_t before = CountOutputs(out);
  EXPECT_GE(before, 10u);
  EXPECT_LT(before, static_cast<std::size_t>(kGoodFiles));
  EXPECT_EQ(Hidden(out), std::vector<std::string>{});
  // The stopped run's report: every input, the unfinished ones "stopped".
  const auto stoppedRows = ReadCsv(scratch_->File("report-stopped.csv"));
  ASSERT_EQ(stoppedRows.size(), files_.size() + 1);
  std::size_t ok = 0;
  std::size_t stopped = 0;
  for (const auto& row : stoppedRows) {
    ok += row.at("status") == "ok" ? 1 : 0;
    stopped += row.at("status") == "stopped" ? 1 : 0;
    if (row.at("status") == "ok" || row.at("status") == "stopped") {
      EXPECT_EQ(fs::exists(row.at("output")), row.at("status") == "ok") << row.at("output");
    }
  }
  EXPECT_EQ(ok, before);
  EXPECT_GT(stopped, 0u);

  std::vector<std::string> again = options;
  again.insert(again.end(), {"--report", scratch_->File("report-again.csv")});
  const ToolResult rerun = Run(out, again);
  EXPECT_EQ(rerun.exitStatus, 1) << rerun.err;
  EXPECT_TRUE(Tree(out) == Tree(scratch_->File("out8")));
  EXPECT_EQ(Hidden(out), std::vector<std::string>{});
  std::size_t skipped = 0;
  for (const auto& row : ReadCsv(scratch_->File("report-again.csv"))) {
    skipped += row.at("status") == "skipped" ? 1 : 0;
  }
  EXPECT_EQ(skipped, before);
}

TEST_F(BatchCorpus, PiecesOfAPlanRunApartWriteWhatTheWholeRunWrites) {
  const std::string out = scratch_->File("out-pieces");
  const ToolResult plan = Run(out, {"--plan"});
  ASSERT_EQ(plan.exitStatus, 0) << plan.err;
  EXPECT_FALSE(fs::exists(out));  // a plan makes nothing
  std::vector<std::string> lines;
  std::istringstream text(plan.out);
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), files_.size() + 1);
  EXPECT_EQ(lines[0], (fs::path(Corpus()) / files_[0].path).string() + "\t\t" +
                          (fs::path(out) / files_[0].path).string());

  // A piece fails where the whole run failed for one of its files.
  const auto rows = ReadCsv(scratch_->File("report8.csv"));
  ASSERT_EQ(rows.size(), lines.size());
  // Three pieces of different sizes, the last one twice (a retried piece).
  const std::size_t cuts[] = {0, 5, 150, lines.size()};
  for (int piece = 0; piece < 4; ++piece) {
    const int p = std::min(piece, 2);
    std::ofstream items(scratch_->File("piece.tsv"), std::ios::trunc);
    bool fails = false;
    for (std::size_t i = cuts[p]; i < cuts[p + 1]; ++i) {
      items << lines[i] << "\n";
      fails = fails || rows[i].at("status") != "ok";
    }
    items.close();
    const ToolResult run =
        RunProcessTool({"-q", "--out-dir", out, "--items", scratch_->File("piece.tsv"), "-j", "3"});
    EXPECT_EQ(run.exitStatus, fails ? 1 : 0) << run.err;
    // -q: the failures and the last line counting them, or nothing at all.
    if (fails) {
      EXPECT_NE(LastLine(run.err).find(" failed"), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.err, "");
    }
  }
  EXPECT_TRUE(Tree(out) == Tree(scratch_->File("out8")));
}

TEST_F(BatchCorpus, TheLiftIsTheTracesGainOverItsWindowsWhereTheInputIsAudible) {
  const auto rows = ReadCsv(scratch_->File("report8.csv"));
  int checked = 0;
  for (std::size_t i = 0; i < files_.size() && checked < 4; i += 7) {
    if (files_[i].kind != CorpusKind::Good) continue;
    // Rates whose 100 ms window is a whole number of the trace's 480-frame
    // buffers: the trace's rows then add up to the report's windows.
    const int rate = std::stoi(rows[i].at("rate_hz"));
    if (rate % 4800 != 0) continue;
    const std::size_t perWindow = static_cast<std::size_t>(rate / 4800);
    const std::string trace = scratch_->File("lift-trace.csv");
    const ToolResult run = RunProcessTool(
        {"-q", "--trace", trace, (fs::path(Corpus()) / files_[i].path).string(), "/dev/null"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const auto buffers = ReadCsv(trace);
    double sum = 0.0;
    double max = -1e300;
    int windows = 0;
    for (std::size_t first = 0; first < buffers.size(); first += perWindow) {
      double in = 0.0, out = 0.0, frames = 0.0;
      for (std::size_t b = first; b < std::min(buffers.size(), first + perWindow); ++b) {
        const double n = std::stod(buffers[b].at("frames"));
        in += n * std::pow(10.0, std::stod(buffers[b].at("primary_dbfs")) / 10.0);
        out += n * std::pow(10.0, std::stod(buffers[b].at("output_dbfs")) / 10.0);
        frames += n;
      }
      if (10.0 * std::log10(in / frames) < -45.0) continue;  // the gate
      const double lift = 10.0 * std::log10(out / in);
      sum += lift;
      max = std::max(max, lift);
      ++windows;
    }
    if (windows == 0) continue;
    SCOPED_TRACE(files_[i].path);
    // The trace rounds to 0.001 dB, the report too.
    EXPECT_NEAR(std::stod(rows[i].at("mean_lift_db")), sum / windows, 0.003);
    EXPECT_NEAR(std::stod(rows[i].at("max_lift_db")), max, 0.003);
    ++checked;
  }
  EXPECT_GE(checked, 2);
}

}  // namespace
}  // namespace zvk_test
