// One run of the processor: read the stream, drive the module buffer by
// buffer, write OUT (and the trace), then report.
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
  std::string mode;               // "mono", "linked", "independent"
  std::int64_t frames = 0;
  std::uint32_t bufferFrames = 0;
  double processSeconds = 0.0;    // wall time inside Process
  double processCpuSeconds = 0.0; // thread CPU time inside Process
  std::vector<std::string> inputLabels;
  std::vector<ChannelStats> inputStats;
  std::vector<ChannelStats> outputStats;
};

// Throws InputError (bad input, nothing written), RunError or Interrupted.
JobReport RunProcessJob(const Options& options);

void PrintReport(const JobReport& report);

// Set from a signal handler; the job stops at the next buffer and removes
// its temporary files.
void RequestStop();

}  // namespace zvk_process
