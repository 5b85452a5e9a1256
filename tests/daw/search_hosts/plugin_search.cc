/*
 * Builds the plugin directory lists from environment variables and fixed system paths, walks them
 * for matching names, and hashes a run's output. The hosts pass a search path to FindBySuffix and
 * take its results in order, so an earlier directory wins when two hold the same plugin id.
 * Nothing is cached: each call reads the environment and the disk again.
 */
#include "tests/daw/search_hosts/plugin_search.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace search_hosts {

namespace {

// Unset becomes an empty string, since a std::string can't be built from null; callers thus treat
// unset and empty alike.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// PATH-like variables: ';' separates on Windows, ':' elsewhere.
void AppendList(const std::string& list, std::vector<std::string>* out) {
#if defined(_WIN32)
  constexpr char kSeparator = ';';
#else
  constexpr char kSeparator = ':';
#endif
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(kSeparator, start);
    if (end == std::string::npos) end = list.size();
    // Empty entries are dropped: "a::b" gives a and b, and an empty list gives nothing.
    if (end > start) out->push_back(list.substr(start, end - start));
    start = end + 1;
  }
}

std::vector<std::string> UserAndSystem(const char* format) {
  std::vector<std::string> dirs;
#if defined(_WIN32)
  const std::string local = Environment("LOCALAPPDATA");
  if (!local.empty()) dirs.push_back(local + "\\Programs\\Common\\" + format);
  const std::string common = Environment("COMMONPROGRAMFILES");
  if (!common.empty()) dirs.push_back(common + "\\" + format);
#else
  const std::string home = Environment("HOME");
  std::string lower = format;
  // Setting bit 0x20 lowers ASCII capitals and leaves the digit 3 as it is, so "VST3" becomes
  // "vst3".
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c | 0x20; });
  // Without HOME this would name a directory at the filesystem root.
  if (!home.empty()) dirs.push_back(home + "/." + lower);
  dirs.push_back("/usr/lib/" + lower);
  if (lower == "vst3") dirs.push_back("/usr/local/lib/vst3");
#endif
  return dirs;
}

}  // namespace

std::vector<std::string> ClapSearchPath() {
  std::vector<std::string> dirs;
  AppendList(Environment("CLAP_PATH"), &dirs);
  for (std::string& dir : UserAndSystem("CLAP")) dirs.push_back(std::move(dir));
  return dirs;
}

std::vector<std::string> Vst3SearchPath() { return UserAndSystem("VST3"); }

std::vector<std::string> FindBySuffix(const std::vector<std::string>& directories,
                                      const std::string& suffix) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  for (const std::string& dir : directories) {
    std::error_code error;
    fs::recursive_directory_iterator it(dir, fs::directory_options::follow_directory_symlink,
                                        error);
    // A directory that can't be opened sets `error` and is skipped; a failed step ends only that
    // directory's walk, keeping what was found.
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (name.size() < suffix.size() ||
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        continue;
      }
      found.push_back(it->path().string());
      if (it->is_directory(error)) it.disable_recursion_pending();
    }
  }
  return found;
}

std::string Fingerprint(const std::vector<float>& samples) {
  std::uint64_t hash = 14695981039346656037ull;
  for (float sample : samples) {
    std::uint32_t bits;
    std::memcpy(&bits, &sample, sizeof bits);
    // Shifting takes the low byte first whatever the machine's byte order: 1.0f (0x3F800000) feeds
    // 00, 00, 80, 3F.
    for (int byte = 0; byte < 4; ++byte) {
      hash ^= (bits >> (8 * byte)) & 0xffu;
      hash *= 1099511628211ull;
    }
  }
  // Sixteen digits and the terminating null.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace search_hosts
