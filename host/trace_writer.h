// The per-buffer trace: levels of the primary, the reference and the output
// with the effective gain, and a snapshot of the engine, one CSV row per
// host buffer. Written to an OutputTarget (a file beside its target,
// renamed on Commit()), or to an open descriptor for the plot.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "adapter/inspect.h"

namespace zvk_host {

class OutputTarget;

struct TraceRow {
  double time;  // start of the buffer, seconds
  std::int64_t frames;
  double primaryRms;    // linear RMS over the buffer
  double referenceRms;  // 0 for a silent reference
  double outputRms;
  ZVKEngineSnapshot engine;
};

class TraceWriter {
 public:
  explicit TraceWriter(const std::string& path);  // throws InputError
  // Writes to a duplicate of `fd`, which stays the caller's.
  explicit TraceWriter(int fd);
  ~TraceWriter();
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  void Write(const TraceRow& row);
  void Commit();  // throws RunError

  static const char* Header();

 private:
  std::string path_;
  std::unique_ptr<OutputTarget> target_;
  std::FILE* file_ = nullptr;
};

}  // namespace zvk_host
