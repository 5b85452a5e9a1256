/*
 * Compares each output with the inputs and with the outputs before it, first by name and then by
 * the file behind the name. Device and inode numbers decide identity, so a hard link, a symbolic
 * link or a redirected standard stream is recognised under another name. The first clash ends the
 * check with an InputError.
 */
#include "tools/process/output_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "host/errors.h"
#include "host/messages.h"
#include "tools/process/host_layer.h"

namespace zvk_process {
namespace {

// The file a name stands for: "-" is the standard descriptor `standardFd`,
// which a shell may have opened on any file (1<>in.wav, < in.wav).
std::optional<struct stat> StatOf(const std::string& path, int standardFd) {
  struct stat st {};
  const int status = path == "-" ? fstat(standardFd, &st) : stat(path.c_str(), &st);
  // An output that does not exist yet lands here; SameFile then matches it with nothing.
  if (status != 0) return std::nullopt;
  return st;
}

// Devices, FIFOs and sockets are streams: /dev/null can be OUT and the trace.
bool SameFile(const std::optional<struct stat>& a, const std::optional<struct stat>& b) {
  // Testing only `a` for a regular file is enough, since equal device and inode mean one file.
  return a && b && S_ISREG(a->st_mode) && a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

std::string NameOf(const std::string& path, const char* standard) {
  return path == "-" ? standard : Quoted(path);
}

}  // namespace

void CheckOutputs(const std::vector<std::string>& inputs, const Options& options) {
  std::vector<std::pair<std::string, std::string>> outputs{{"OUT", options.output}};
  if (!options.trace.empty()) outputs.emplace_back("--trace", options.trace);
  if (!options.plot.empty()) outputs.emplace_back("--plot", options.plot);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const std::string& out = outputs[i].second;
    const auto st = StatOf(out, STDOUT_FILENO);
    if (out != "-" && st && S_ISDIR(st->st_mode)) throw InputError(Quoted(out) + " is a directory");
    for (const std::string& in : inputs) {
      // The names are compared as well because stat finds nothing for a file still to be created.
      if ((out != "-" && out == in) || SameFile(st, StatOf(in, STDIN_FILENO))) {
        throw InputError(NameOf(out, "standard output") + " names the same file as the input " +
                         NameOf(in, "standard input"));
      }
    }
    for (std::size_t j = 0; j < i; ++j) {
      const std::string& earlier = outputs[j].second;
      if ((out != "-" && out == earlier) || SameFile(st, StatOf(earlier, STDOUT_FILENO))) {
        throw InputError(outputs[i].first + " names the same file as " + outputs[j].first);
      }
    }
  }
}

}  // namespace zvk_process
