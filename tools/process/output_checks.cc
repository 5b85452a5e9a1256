#include "tools/process/output_checks.h"

#include <sys/stat.h>

#include <optional>
#include <utility>

#include "tools/process/errors.h"

namespace zvk_process {
namespace {

std::optional<struct stat> StatOf(const std::string& path) {
  struct stat st {};
  if (path == "-" || stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

bool SameFile(const std::string& a, const std::string& b) {
  auto sa = StatOf(a);
  auto sb = StatOf(b);
  // Devices, FIFOs and sockets are streams: /dev/null can be OUT and the trace.
  return sa && sb && S_ISREG(sa->st_mode) && sa->st_dev == sb->st_dev && sa->st_ino == sb->st_ino;
}

}  // namespace

void CheckOutputs(const std::vector<std::string>& inputs, const Options& options) {
  std::vector<std::pair<std::string, std::string>> outputs{{"OUT", options.output}};
  if (!options.trace.empty()) outputs.emplace_back("--trace", options.trace);
  if (!options.plot.empty()) outputs.emplace_back("--plot", options.plot);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const std::string& out = outputs[i].second;
    if (out == "-") continue;
    auto st = StatOf(out);
    if (st && S_ISDIR(st->st_mode)) throw InputError(out + " is a directory");
    for (const std::string& in : inputs) {
      if (out == in || SameFile(out, in)) {
        throw InputError(out + " names the same file as the input " + in);
      }
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (out == outputs[j].second || SameFile(out, outputs[j].second)) {
        throw InputError(outputs[i].first + " names the same file as " + outputs[j].first);
      }
    }
  }
}

}  // namespace zvk_process
