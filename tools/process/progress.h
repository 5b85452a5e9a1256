// Progress on stderr while processing: percent, elapsed and remaining
// time, redrawn in place at most ten times a second. Only on a terminal.
#pragma once

#include <chrono>
#include <cstdint>

namespace zvk_process {

class Progress {
 public:
  Progress(std::int64_t totalFrames, bool enabled);
  void Update(std::int64_t doneFrames);
  void Finish();  // clears the line

 private:
  using Clock = std::chrono::steady_clock;
  std::int64_t total_;
  bool enabled_;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
  bool drawn_ = false;
};

}  // namespace zvk_process
