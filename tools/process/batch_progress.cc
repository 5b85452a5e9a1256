/*
 * Formats the progress and summary lines from BatchCounts and keeps the progress line in place on
 * a terminal. ProgressLine and SummaryLine are pure text builders; BatchProgress adds the terminal
 * control and remembers whether a line is showing.
 */
#include "tools/process/batch_progress.h"

#include <unistd.h>

#include <cstdio>

namespace zvk_process {
namespace {

std::string Clock(double seconds) {
  // Rounding to whole seconds before splitting keeps 59.6 from showing as 0:60: it becomes 60 and
  // prints as 1:00. 3725 prints as 1:02:05.
  const long whole = static_cast<long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof(text), "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof(text), "%ld:%02ld", whole / 60, whole % 60);
  }
  return text;
}

std::string Speed(double audioSeconds, double elapsedSeconds) {
  if (!(elapsedSeconds > 0.0) || !(audioSeconds > 0.0)) return "-";
  char text[32];
  std::snprintf(text, sizeof(text), "%.1fx", audioSeconds / elapsedSeconds);
  return text;
}

std::string Hours(double audioSeconds) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f h", audioSeconds / 3600.0);
  return text;
}

}  // namespace

std::string ProgressLine(const BatchCounts& counts, double elapsedSeconds) {
  // With 10 of 40 files done in 30 s, the time left is 30 * 30 / 10 = 90 s, shown as 1:30. Skipped
  // and failed files count as done, so many quick skips make the estimate short. The subtraction
  // is unsigned, so total must not be less than done.
  const std::size_t done = counts.Done();
  // Time left by the files still to come, at the pace of those done.
  const std::string left = done == 0
                               ? "-:--"
                               : Clock(elapsedSeconds * static_cast<double>(counts.total - done) /
                                       static_cast<double>(done));
  return "zvk-process: " + std::to_string(done) + "/" + std::to_string(counts.total) + " files, " +
         Hours(counts.audioSeconds) + " of audio, " + Speed(counts.audioSeconds, elapsedSeconds) +
         " real time, " + left + " left";
}

std::string SummaryLine(const BatchCounts& counts, double elapsedSeconds) {
  std::string line = "zvk-process: " + std::to_string(counts.total) + " file" +
                     (counts.total == 1 ? "" : "s") + ": " + std::to_string(counts.processed) +
                     " processed, " + std::to_string(counts.skipped) + " skipped, " +
                     std::to_string(counts.Failures()) + " failed";
  // Bad input is already within the failed count, so the bracket is a part of it and not a further
  // sum.
  if (counts.badInput != 0) line += " (" + std::to_string(counts.badInput) + " bad input)";
  char tail[96];
  std::snprintf(tail, sizeof(tail), "; %s of audio in %.1f s, %s real time",
                Hours(counts.audioSeconds).c_str(), elapsedSeconds,
                Speed(counts.audioSeconds, elapsedSeconds).c_str());
  return line + tail;
}

BatchProgress::BatchProgress(bool enabled) : enabled_(enabled && isatty(STDERR_FILENO) == 1) {}

void BatchProgress::Draw(const BatchCounts& counts, double elapsedSeconds) {
  if (!enabled_) return;
  // The carriage return goes to the line's start and the escape erases to its end, so a shorter
  // line leaves no remains of a longer one.
  std::fputs(("\r\033[K" + ProgressLine(counts, elapsedSeconds)).c_str(), stderr);
  std::fflush(stderr);
  drawn_ = true;
}

void BatchProgress::Clear() {
  // With nothing drawn there is nothing to erase, so repeated calls write no escape codes.
  if (!enabled_ || !drawn_) return;
  std::fputs("\r\033[K", stderr);
  drawn_ = false;
}

}  // namespace zvk_process
