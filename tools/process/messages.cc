#include "tools/process/messages.h"

#include <cstdio>

namespace zvk_process {
namespace {

bool quietMode = false;

void Put(const char* prefix, const char* format, va_list args) {
  if (quietMode) return;
  std::fputs(prefix, stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
}

}  // namespace

void SetQuiet(bool quiet) { quietMode = quiet; }
bool Quiet() { return quietMode; }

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
