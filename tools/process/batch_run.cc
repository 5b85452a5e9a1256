/*
 * Runs a whole batch: collects the items, shares them among worker threads, and turns every
 * outcome into a row of the report and an exit status. Workers draw item numbers from one atomic
 * counter and run ProcessBatchItem without a lock; the counts and the terminal are touched under a
 * mutex. The main thread meanwhile redraws the progress, then joins the workers and only
 * afterwards reads the rows. Stale temporaries are removed before any worker starts, since a
 * working file of this run would match the same names.
 */
#include "tools/process/batch_run.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "host/calibration.h"
#include "host/errors.h"
#include "host/messages.h"
#include "host/output_target.h"
#include "host/signal_stats.h"
#include "host/temp_file.h"
#include "tools/process/batch_options.h"
#include "tools/process/batch_progress.h"
#include "tools/process/host_layer.h"
#include "tools/process/process_job.h"

namespace zvk_process {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The longest wait between redraws; a finished file wakes the main thread sooner.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Equal times count as not older, so an output made within the same clock tick as its input is
// still taken as complete.
bool NotOlder(const struct stat& a, const struct stat& b) {
  if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
  return a.st_mtim.tv_nsec >= b.st_mtim.tv_nsec;
}

// An output is complete when it is there at all: it only ever appears by a
// rename of a whole file. One older than an input is of an older input.
bool OutputComplete(const BatchItem& item) {
  struct stat out {};
  if (stat(item.output.c_str(), &out) != 0 || !S_ISREG(out.st_mode)) return false;
  for (const std::string* input : {&item.input, &item.reference}) {
    if (input->empty()) continue;
    struct stat in {};
    // An input that stat cannot find makes the item incomplete, so it is run and fails with its
    // own message instead of being skipped because of an old output.
    if (stat(input->c_str(), &in) != 0 || !NotOlder(out, in)) return false;
  }
  return true;
}

// Peak, RMS and full-scale count over channels [first, first + count).
ChannelStats Combined(const std::vector<ChannelStats>& channels, int first, int count) {
  // Adds squares and counts instead of averaging each channel's RMS, so that Rms() covers all the
  // samples of the chosen channels together; the peak is the largest of them.
  ChannelStats all;
  for (std::size_t c = 0; c < channels.size(); ++c) {
    if (static_cast<int>(c) < first || static_cast<int>(c) >= first + count) continue;
    all.peak = std::max(all.peak, channels[c].peak);
    all.sumOfSquares += channels[c].sumOfSquares;
    all.count += channels[c].count;
    all.fullScale += channels[c].fullScale;
  }
  return all;
}

void FillFigures(const JobReport& report, const ChannelPlan& plan, BatchRow& row) {
  row.measured = true;
  // Frames over rate, 480000 at 48000 Hz being 10 s; a rate of 0 gives 0 rather than a division by
  // zero.
  row.durationSeconds = report.rate == 0 ? 0.0 : static_cast<double>(report.frames) / report.rate;
  row.rate = report.rate;
  row.engineRate = report.engineRate;
  row.channels = report.streamChannels;
  row.roles = report.mode;
  const ChannelStats in = Combined(report.inputStats, plan.programmeFirst, plan.programmeCount);
  const ChannelStats out =
      Combined(report.outputStats, 0, static_cast<int>(report.outputStats.size()));
  row.peakInDb = ToDecibels(in.peak);
  row.rmsInDb = ToDecibels(in.Rms());
  row.peakOutDb = ToDecibels(out.peak);
  row.rmsOutDb = ToDecibels(out.Rms());
  row.fullScaleIn = in.fullScale;
  row.fullScaleOut = out.fullScale;
  row.meanLiftDb = report.lift.meanDb;
  row.maxLiftDb = report.lift.maxDb;
  row.sustainedLiftDb = report.lift.sustainedDb;
  row.liftAboveSeconds = report.lift.secondsAboveShown;
  // NaN leaves these two columns empty and keeps LiftLine from blaming a reference that the run
  // did not have.
  row.referenceLoudestDbfs = report.hasReference ? report.lift.referenceLoudestDbfs : NAN;
  row.liftOnsetDbfs = report.hasReference ? OnsetForReferenceGain(report.referenceGainDb) : NAN;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

// Collects the notes of the calling thread's job for as long as it lives.
class NoteCollector {
 public:
  // Hands out the address of notes_, which is why the collector cannot be copied and why the
  // destructor must withdraw it. It has to be made and destroyed on the thread that runs the job.
  NoteCollector() { CollectNotes(&notes_); }
  ~NoteCollector() { CollectNotes(nullptr); }
  NoteCollector(const NoteCollector&) = delete;
  NoteCollector& operator=(const NoteCollector&) = delete;
  std::string Text() const { return Joined(notes_); }

 private:
  std::vector<std::string> notes_;
};

// Another worker may make the same directory meanwhile, which
// MakeDirectories takes as found.
void MakeParentDirectory(const std::string& output) {
  const fs::path parent = fs::path(output).parent_path();
  // A bare file name has no parent and needs no directory.
  if (!parent.empty()) MakeDirectories(parent.string(), output);
}

bool IsTemporaryOf(const std::string& entry, const std::set<std::string>& names) {
  // Asks for a name of at least one character, which also keeps the subtraction below from
  // wrapping around.
  if (entry.size() < kTemporaryExtraLength + 1 || entry[0] != '.') return false;
  // ".NAME.XXXXXX": the names from NAME on, of which NAME may be a cut.
  const std::string prefix = entry.substr(1, entry.size() - kTemporaryExtraLength);
  // The set is sorted, so the names that begin with the prefix stand together from lower_bound on,
  // and the walk ends at the first that does not. For .a.wav.XXXXXX, with 8 characters around the
  // name, the prefix is a.wav; IsTemporaryNameOf then decides.
  for (auto it = names.lower_bound(prefix); it != names.end() && it->starts_with(prefix); ++it) {
    if (IsTemporaryNameOf(entry, *it)) return true;
  }
  return false;
}

// Signals go to the main thread, which only sets the stop flag; the
// workers see it between chunks.
class SignalsBlocked {
 public:
  // A new thread inherits the signal mask of its maker, so workers started during this object's
  // life keep these signals blocked. One that arrives meanwhile stays pending and reaches the main
  // thread once the old mask is back.
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

std::string SignalName(int signal) {
  // Gives the name without its prefix, INT for SIGINT, or null for a number it does not know.
  const char* name = sigabbrev_np(signal);
  return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

// The report written over the list the run reads would lose the list.
void RefuseReportOverList(const Options& options) {
  struct stat report {};
  // A report that does not exist yet cannot be one of the lists.
  if (options.report == "-" || stat(options.report.c_str(), &report) != 0) return;
  for (const std::string* list : {&options.fromList, &options.itemsList}) {
    struct stat st {};
    if (list->empty() || *list == "-" || stat(list->c_str(), &st) != 0) continue;
    // Device and inode are compared rather than paths, so another spelling or a link to the same
    // file is caught too.
    if (st.st_dev == report.st_dev && st.st_ino == report.st_ino) {
      throw InputError("--report " + Quoted(options.report) + " names the list " + Quoted(*list) +
                       " the run reads");
    }
  }
}

}  // namespace

// Settles one item in a fixed order: an error known beforehand, then an output already complete,
// then the run itself. Failures end up in the row, so that one bad file does not stop the others;
// only Interrupted leaves this function on purpose, since it ends the worker.
BatchRow ProcessBatchItem(const BatchItem& item, const Options& options) {
  const auto start = Clock::now();
  BatchRow row;
  row.input = item.input;
  row.reference = item.reference;
  row.output = item.output;
  auto fail = [&](BatchStatus status, const std::string& message) {
    row.status = status;
    row.error = message;
  };
  if (!item.error.empty()) {
    fail(BatchStatus::BadInput, item.error);
  } else if (!options.overwrite && OutputComplete(item)) {
    row.status = BatchStatus::Skipped;
  } else {
    // A copy for this item, as the workers share `options`; the single-run settings carry over
    // with it.
    Options single = options;
    single.command = Command::Process;
    // Either input or primary is filled, never both, depending on whether the item has a
    // reference.
    single.input = item.reference.empty() ? item.input : "";
    single.primary = item.reference.empty() ? "" : item.input;
    single.reference = item.reference;
    single.output = item.output;
    // Declared outside the try block, so that the notes of a failed job are still there to be put
    // in the row.
    NoteCollector notes;
    try {
      MakeParentDirectory(item.output);
      ProcessJob job(single, false);
      job.Loop();
      const JobReport report = job.Finish();
      FillFigures(report, job.plan(), row);
      row.status = BatchStatus::Ok;
    } catch (const InputError& error) {
      // The particular types come before std::exception, which would otherwise take whichever of
      // them derive from it and blur bad input with other failures.
      fail(BatchStatus::BadInput, error.what());
    } catch (const Interrupted&) {
      throw;
    } catch (const std::exception& error) {
      fail(BatchStatus::Failed, error.what());
    }
    row.notes = notes.Text();
  }
  row.seconds = SecondsSince(start);
  return row;
}

// Looks only into directories that hold an output of this run, without descending, and matches
// only the names of its items.
std::size_t RemoveStaleTemporaries(const std::vector<BatchItem>& items) {
  std::map<std::string, std::set<std::string>> namesByDirectory;
  for (const BatchItem& item : items) {
    const fs::path output(item.output);
    // A bare output name lies in the current directory, which the iterator needs as ".".
    std::string dir = output.parent_path().string();
    namesByDirectory[dir.empty() ? "." : dir].insert(output.filename().string());
  }
  std::size_t removed = 0;
  for (const auto& [dir, names] : namesByDirectory) {
    std::error_code error;
    // A directory that does not exist yet sets the error and is passed over.
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
      if (IsTemporaryOf(it->path().filename().string(), names)) {
        std::error_code ignored;
        removed += fs::remove(it->path(), ignored) ? 1 : 0;
      }
    }
  }
  return removed;
}

int RunBatch(const Options& options) {
  const auto start = Clock::now();
  const std::vector<BatchItem> items = CollectBatchItems(options);
  // A plan ends here, before any directory is made or any file removed.
  if (options.plan) {
    const std::string plan = PlanText(items);
    std::fwrite(plan.data(), 1, plan.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
  }
  try {
    MakeDirectories(options.outDir, options.outDir);
  } catch (const RunError& error) {
    throw InputError(std::string("the output directory: ") + error.what());
  }
  RemoveStaleTemporaries(items);
  // A resumed run keeps the figures of the files it skips.
  const auto earlierReport = ReadReport(options.report);
  std::unique_ptr<ReportFile> report;
  if (!options.report.empty()) {
    // Must come before the report's file is opened, so that a refused run leaves the list alone.
    RefuseReportOverList(options);
    report = std::make_unique<ReportFile>(options.report);
  }
  // The jobs' own lines (roles, notes, summaries) stay out of the way; the
  // notes go into the report.
  SetQuiet(true);

  // One slot per item, filled with its names and the default status "stopped", which stays on
  // files that no worker finishes. Each worker writes only to the slots it drew, so the report
  // keeps the order of the items however the files finish.
  std::vector<BatchRow> rows(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    rows[i].input = items[i].input;
    rows[i].reference = items[i].reference;
    rows[i].output = items[i].output;
  }
  std::mutex mutex;  // guards counts, running and stderr
  std::condition_variable changed;
  BatchCounts counts;
  counts.total = items.size();
  BatchProgress progress(!options.quiet);
  std::atomic<std::size_t> next{0};
  // No more workers than items; with no items there are none, and the waiting loop below ends at
  // once.
  const unsigned workerCount =
      static_cast<unsigned>(std::min<std::size_t>(BatchJobCount(options), items.size()));
  // Set before any thread starts, so the main thread cannot see 0 while workers are still being
  // made.
  unsigned running = workerCount;

  auto work = [&] {
    while (StopSignal() == 0) {
      // Hands each index to exactly one worker. The counter may run past the end, once per worker
      // at most.
      const std::size_t i = next.fetch_add(1);
      if (i >= items.size()) break;
      BatchRow row;
      try {
        row = ProcessBatchItem(items[i], options);
      } catch (const Interrupted&) {
        break;  // the row stays "stopped", and its output was never renamed into place
      }
      // Taken only after the file is done, so that processing itself runs in parallel.
      std::lock_guard lock(mutex);
      switch (row.status) {
        case BatchStatus::Ok:
          ++counts.processed;
          counts.audioSeconds += row.durationSeconds;
          break;
        case BatchStatus::Skipped:
          ++counts.skipped;
          break;
        case BatchStatus::BadInput:
          ++counts.badInput;
          break;
        default:
          ++counts.failed;
          break;
      }
      if (!options.quiet && row.status == BatchStatus::Ok) {
        progress.Clear();
        std::fputs(("zvk-process: " + FileLine(row) + "\n").c_str(), stderr);
      }
      if (!row.error.empty()) {
        progress.Clear();
        // Most messages name the file already.
        const bool named = row.error.find(row.input) != std::string::npos;
        std::fputs(("zvk-process: " + (named ? "" : row.input + ": ") + row.error + "\n").c_str(),
                   stderr);
      }
      // Comes last because the messages above still need the row.
      rows[i] = std::move(row);
      changed.notify_one();
    }
    // Both ways out of the loop pass here, so a stopped worker is counted off too and the main
    // thread does not wait for it forever.
    std::lock_guard lock(mutex);
    --running;
    changed.notify_one();
  };

  std::vector<std::thread> workers;
  {
    // The mask is lifted again at the end of this block, so that the main thread can receive the
    // signals while it waits.
    SignalsBlocked blocked;
    for (unsigned w = 0; w < workerCount; ++w) workers.emplace_back(work);
  }
  {
    std::unique_lock lock(mutex);
    while (running != 0) {
      // Gives up the mutex while waiting, which lets workers record results; a wake-up without
      // cause only costs a redraw.
      changed.wait_for(lock, kRedrawInterval);
      progress.Draw(counts, SecondsSince(start));
    }
    progress.Clear();
  }
  // After this no worker is left, and the rows can be read without the lock.
  for (std::thread& worker : workers) worker.join();

  if (report) {
    // The earlier report was read before the run because Write replaces the file at the same path.
    // After a stop the report is written as well, with the unfinished files as "stopped".
    KeepEarlierFigures(earlierReport, rows);
    report->Write(rows);
  }
  const double elapsed = SecondsSince(start);
  // A stop takes precedence over failed files in the exit status.
  if (const int signal = StopSignal(); signal != 0) {
    std::fprintf(stderr,
                 "zvk-process: stopped by %s after %zu of %zu files; no partial output left "
                 "behind, and a new run goes on from there\n",
                 SignalName(signal).c_str(), counts.Done(), counts.total);
    return kExitSignalBase + signal;
  }
  // Failures bring out the summary even with --quiet.
  if (!options.quiet || counts.Failures() != 0) {
    std::fprintf(stderr, "%s\n", SummaryLine(counts, elapsed).c_str());
  }
  return counts.Failures() == 0 ? kExitOk : kExitFailure;
}

}  // namespace zvk_process
