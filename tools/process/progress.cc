/*
 * Draws one status line over itself with carriage returns; the constructor decides whether
 * anything is drawn at all.
 */
#include "tools/process/progress.h"

#include <unistd.h>

#include <cstdio>

namespace zvk_process {
namespace {

void PrintDuration(double seconds) {
  // Rounds before splitting, so 59.6 seconds prints as 1:00.
  long whole = static_cast<long>(seconds + 0.5);
  std::fprintf(stderr, "%ld:%02ld", whole / 60, whole % 60);
}

}  // namespace

Progress::Progress(std::int64_t totalFrames, bool enabled)
    : total_(totalFrames),
      enabled_(enabled && totalFrames > 0 && isatty(STDERR_FILENO) == 1),
      start_(Clock::now()),
      lastDraw_(start_) {}

void Progress::Update(std::int64_t doneFrames) {
  if (!enabled_) return;
  Clock::time_point now = Clock::now();
  // The first call always draws.
  if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  drawn_ = true;
  double elapsed = std::chrono::duration<double>(now - start_).count();
  double fraction = static_cast<double>(doneFrames) / static_cast<double>(total_);
  std::fprintf(stderr, "\rzvk-process: %3d%%  elapsed ", static_cast<int>(fraction * 100.0));
  PrintDuration(elapsed);
  std::fputs("  remaining ", stderr);
  if (fraction > 0.0) {
    // Assumes the average speed holds: 10 s at 25% leaves 10 * 0.75 / 0.25 = 30 s.
    PrintDuration(elapsed * (1.0 - fraction) / fraction);
  } else {
    std::fputs("-:--", stderr);
  }
  std::fflush(stderr);
}

void Progress::Finish() {
  // The escape erases only from the cursor rightwards, hence the return first.
  if (enabled_ && drawn_) std::fputs("\r\033[K", stderr);
}

}  // namespace zvk_process
