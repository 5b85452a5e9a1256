// What a batch run says about the whole run: the progress line on a
// terminal (files, audio hours, speed, time left) and the closing summary.
#pragma once

#include <cstddef>
#include <string>

namespace zvk_process {

struct BatchCounts {
  std::size_t total = 0;
  std::size_t processed = 0;
  std::size_t skipped = 0;
  std::size_t badInput = 0;
  std::size_t failed = 0;     // besides bad input
  double audioSeconds = 0.0;  // of the processed files

  std::size_t Done() const { return processed + skipped + badInput + failed; }
  std::size_t Failures() const { return badInput + failed; }
};

// "zvk-process: 12/300 files, 0.05 h of audio, 45.2x real time, 1:03 left".
std::string ProgressLine(const BatchCounts& counts, double elapsedSeconds);

// The last line: "zvk-process: 300 files: 290 processed, 5 skipped, 5
// failed (2 bad input); 0.42 h of audio in 12.3 s, 123x real time".
std::string SummaryLine(const BatchCounts& counts, double elapsedSeconds);

// The progress line redrawn in place on stderr, only on a terminal. Not
// locked: the caller draws from one thread, or under its own lock.
class BatchProgress {
 public:
  explicit BatchProgress(bool enabled);
  void Draw(const BatchCounts& counts, double elapsedSeconds);
  // Clears the line, so that another can be printed in its place.
  void Clear();

 private:
  bool enabled_;
  bool drawn_ = false;
};

}  // namespace zvk_process
