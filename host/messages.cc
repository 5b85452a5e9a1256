/*
 * Formats the tool's notes, warnings and summary lines and makes control characters visible before
 * they reach a terminal or a report. Note and Warning share Put, which builds the whole line,
 * cleans it with Printable and then either appends it to the calling thread's sink or writes it to
 * stderr. Say bypasses that path and prints its text unchanged. Quiet mode is one flag for the
 * process, while the sink is separate for each thread.
 */
#include "host/messages.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace zvk_host {
namespace {

constexpr std::string_view kToolPrefix = "zvk-process: ";

bool quietMode = false;
thread_local std::vector<std::string>* noteSink = nullptr;

// Each line goes to stderr in one call, so that lines of jobs running on
// several threads do not mix.
void Put(const char* prefix, const char* format, va_list args) {
  // A sink outranks quiet mode, so collected notes survive -q.
  if (quietMode && noteSink == nullptr) return;
  std::string line = prefix;
  va_list measure;
  // The measuring call uses up its argument list, so it gets a copy and the original stays usable
  // for the real formatting.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length > 0) {
    const std::size_t start = line.size();
    // One extra byte makes room for the terminating null that vsnprintf writes; the resize below
    // drops it again.
    line.resize(start + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(line.data() + start, static_cast<std::size_t>(length) + 1, format, args);
    line.resize(start + static_cast<std::size_t>(length));
  }
  // Must come before the newline is appended, or that newline would itself be turned into \x0a.
  line = Printable(line);
  if (noteSink != nullptr) {
    noteSink->push_back(line.substr(line.starts_with(kToolPrefix) ? kToolPrefix.size() : 0));
    return;
  }
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

bool IsControl(const std::string& name, std::size_t i) {
  const auto byte = static_cast<unsigned char>(name[i]);
  if (byte < 0x20 || byte == 0x7f) return true;
  // U+0080 to U+009F (CSI among them) in UTF-8.
  return byte == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(name[i + 1]) <= 0x9f;
}

}  // namespace

std::string Quoted(const std::string& name) {
  bool plain = true;
  for (std::size_t i = 0; i < name.size() && plain; ++i) plain = !IsControl(name, i);
  if (plain) return name;
  std::string out = "$'";
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // A backslash or quote is escaped only once some control character has forced the quoted form;
    // otherwise the name returns as it is.
    if (c == '\\' || c == '\'') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (IsControl(name, i)) {
      // IsControl accepts 0xc2 only as the start of a two-byte C1 character, so both bytes are
      // escaped together: U+009B becomes \xc2\x9b.
      const std::size_t count = static_cast<unsigned char>(c) == 0xc2 ? 2 : 1;
      for (std::size_t k = 0; k < count; ++k) {
        char hex[5];
        std::snprintf(hex, sizeof(hex), "\\x%02x", static_cast<unsigned char>(name[i + k]));
        out += hex;
      }
      // The loop's own increment covers one byte, so only the second byte of a pair is skipped
      // here.
      i += count - 1;
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string Printable(const std::string& line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (!IsControl(line, i)) {
      out += line[i];
      continue;
    }
    const std::size_t count = static_cast<unsigned char>(line[i]) == 0xc2 ? 2 : 1;
    for (std::size_t k = 0; k < count; ++k) {
      char hex[5];
      std::snprintf(hex, sizeof(hex), "\\x%02x", static_cast<unsigned char>(line[i + k]));
      out += hex;
    }
    i += count - 1;
  }
  return out;
}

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
  // Neither the sink nor Printable is involved here, so callers supply their own newline and pass
  // file names through Quoted.
  if (!quietMode) std::vfprintf(stderr, format, args);
  va_end(args);
}

}  // namespace zvk_host
