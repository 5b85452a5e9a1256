// One run of the processor over one input: read the stream, drive the
// module buffer by buffer, write OUT (and the trace and plot), then report.
//
// A run is three steps: the constructor opens (the stream, every output,
// the module), Loop() processes the whole stream and Finish() draws the
// plot and commits every output. RunProcessJob does all three. A batch
// driver makes one ProcessJob per file, each with its own Options (input,
// output, trace, plot), and may run several at once on separate threads:
// a job shares no mutable state with another but the stop flag (set by the
// signal handler, read between chunks), the quiet switch (SetQuiet once,
// before any job starts), a mutex around libsndfile's opens and the
// lock-free list of temporary files the fatal-signal handler removes. Each
// message is written to stderr as one whole
// line, so that lines of concurrent jobs do not mix; pass showProgress
// false there, as one progress line per job would fight over the terminal.
// A job that is destroyed before Finish() leaves no output behind.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/audio_file.h"
#include "host/calibration.h"
#include "host/channel_plan.h"
#include "host/lift_meter.h"
#include "host/peak_limiter.h"
#include "host/signal_stats.h"
#include "tools/process/host_layer.h"
#include "tools/process/options.h"

namespace zvk_host {
class ModuleHost;
class OutputTarget;
class StreamSource;
class TraceWriter;
}  // namespace zvk_host

namespace zvk_process {

struct JobReport {
  std::string inputDescription;  // the input file(s)
  std::string output;
  std::string inputFormat;
  std::string outputFormat;
  int streamChannels = 0;
  int outputChannels = 0;
  std::uint32_t rate = 0;
  std::uint32_t engineRate = 0;
  std::string mode;  // "mono", "linked (...)", "independent (...)"
  std::int64_t frames = 0;
  std::uint32_t bufferFrames = 0;
  double processSeconds = 0.0;     // wall time inside Process
  double processCpuSeconds = 0.0;  // thread CPU time inside Process
  double wallSeconds = 0.0;        // the whole run: reading, processing, writing
  std::vector<std::string> inputLabels;
  std::vector<ChannelStats> inputStats;
  std::vector<ChannelStats> outputStats;
  // The module's lift of the programme (before the limiter), gated.
  LiftFigures lift;
  bool hasReference = false;               // a reference steers (not mono, not independent)
  std::int32_t referenceGainDb = 0;        // as the module holds it
  std::optional<Calibration> calibration;  // what --calibrate chose
  std::string preset;                      // --preset's title, or empty
  // The final limiter, when on: its ceiling, the frames it lowered and by
  // how much at most (a gain).
  bool limiterOn = false;
  double limiterCeilingDbfs = 0.0;
  std::int64_t limitedFrames = 0;
  float limiterSmallestGain = 1.0f;
  // Why the plot is missing when OUT and the trace were written, or empty;
  // and the signal that stopped the plot script, or 0.
  std::string plotError;
  int plotStopSignal = 0;
};

class ProcessJob {
 public:
  // Opens the input and every output, says the roles line and the notes,
  // and initialises the module with the settings. Throws InputError (bad
  // input, nothing written), RunError or Interrupted.
  explicit ProcessJob(const Options& options, bool showProgress = true);
  ~ProcessJob();
  ProcessJob(const ProcessJob&) = delete;
  ProcessJob& operator=(const ProcessJob&) = delete;

  // Reads, processes and writes the whole stream. Throws RunError or
  // Interrupted.
  void Loop();
  // Commits OUT and the trace, then draws the plot and returns the report;
  // a plot that cannot be drawn is the report's plotError, not an
  // exception. Throws RunError or Interrupted.
  JobReport Finish();

  const ChannelPlan& plan() const { return plan_; }

 private:
  struct FdCloser {
    int fd = -1;
    ~FdCloser();
  };

  Options options_;
  bool showProgress_;
  std::chrono::steady_clock::time_point runStart_;
  // Declared in the order of opening: destroyed in reverse, as a failed
  // open unwinds.
  std::unique_ptr<StreamSource> source_;
  ChannelPlan plan_;
  std::uint32_t rate_ = 0;
  std::uint32_t engineRate_ = 0;
  AudioFormat outFormat_;
  std::unique_ptr<AudioWriter> writer_;
  std::unique_ptr<TraceWriter> trace_;
  FdCloser plotTraceFile_;  // the plot's own copy of the trace, read back by the plot script
  std::unique_ptr<OutputTarget> plotTarget_;
  std::unique_ptr<TraceWriter> plotTrace_;
  std::unique_ptr<ModuleHost> host_;
  std::unique_ptr<AlignedLimiter> limiter_;
  JobReport report_;
};

// Opens, loops and finishes one job. Throws InputError (bad input, nothing
// written), RunError or Interrupted.
JobReport RunProcessJob(const Options& options);

// The summary, on stderr (standard output may carry OUT); nothing with -q.
void PrintReport(const JobReport& report);

// The summary's closing lines: the preset, the lift, why nothing lifted
// when the reference stayed below the onset, the limiter or a hint at it.
std::vector<std::string> LiftLines(const JobReport& report);

// The engine's filter bank at `engineRate` as zvk-bank prints it, for the
// band labels of the plot.
std::string BankJsonFor(std::uint32_t engineRate);

}  // namespace zvk_process
