/*
 * Formats notes and warnings into whole lines, then sends them to stderr or to the calling
 * thread's sink. The quiet flag is shared by all threads, so it must be set before workers start;
 * the sink is per thread, so each job collects its own notes.
 */
#include "tools/process/messages.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace zvk_process {
namespace {

constexpr std::string_view kToolPrefix = "zvk-process: ";

bool quietMode = false;
thread_local std::vector<std::string>* noteSink = nullptr;

// Each line goes to stderr in one call, so that lines of jobs running on
// several threads do not mix.
void Put(const char* prefix, const char* format, va_list args) {
  if (quietMode && noteSink == nullptr) return;
  std::string line = prefix;
  va_list measure;
  // A va_list can be walked only once, so the measuring pass uses a copy.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length > 0) {
    const std::size_t start = line.size();
    // The extra byte takes the terminating null that vsnprintf writes; the second resize drops it.
    line.resize(start + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(line.data() + start, static_cast<std::size_t>(length) + 1, format, args);
    line.resize(start + static_cast<std::size_t>(length));
  }
  if (noteSink != nullptr) {
    // "zvk-process: note: x" is kept as "note: x".
    noteSink->push_back(line.substr(line.starts_with(kToolPrefix) ? kToolPrefix.size() : 0));
    return;
  }
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

}  // namespace

void SetQuiet(bool quiet) { quietMode = quiet; }
bool Quiet() { return quietMode; }

void CollectNotes(std::vector<std::string>* sink) { noteSink = sink; }

void Note(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Put("zvk-process: note: ", format, args);
  va_end(args);
}

void Warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Put("zvk-process: warning: ", format, args);
  va_end(args);
}

void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (!quietMode) std::vfprintf(stderr, format, args);
  va_end(args);
}

}  // namespace zvk_process
