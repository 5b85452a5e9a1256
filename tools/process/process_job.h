// One run of the processor: read the stream, drive the module buffer by
// buffer, write OUT (and the trace and plot), then report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/process/options.h"
#include "tools/process/signal_stats.h"

namespace zvk_process {

struct JobReport {
  std::string inputDescription;   // the input file(s)
  std::string output;
  std::string inputFormat;
  std::string outputFormat;
  int streamChannels = 0;
  int outputChannels = 0;
  std::uint32_t rate = 0;
  std::uint32_t engineRate = 0;
  std::string mode;               // "mono", "linked (...)", "independent (...)"
  std::int64_t frames = 0;
  std::uint32_t bufferFrames = 0;
  double processSeconds = 0.0;    // wall time inside Process
  double processCpuSeconds = 0.0; // thread CPU time inside Process
  double wallSeconds = 0.0;       // the whole run: reading, processing, writing
  std::vector<std::string> inputLabels;
  std::vector<ChannelStats> inputStats;
  std::vector<ChannelStats> outputStats;
};

// Throws InputError (bad input, nothing written), RunError or Interrupted.
JobReport RunProcessJob(const Options& options);

// The summary, on stderr (standard output may carry OUT); nothing with -q.
void PrintReport(const JobReport& report);

// The engine's filter bank at `engineRate` as zvk-bank prints it, for the
// band labels of the plot.
std::string BankJsonFor(std::uint32_t engineRate);

}  // namespace zvk_process
