/*
 * Turns control text into ControlChange values and back, and keeps such values in a settings file.
 * Loading and saving go through the same bounded read, the same line clean-up and the same
 * ParseControl, so a line means the same to both. They differ on a bad entry: loading stops there
 * with the line's number, while saving keeps the line as it stands. Saving builds a second file
 * and renames it over the first.
 */
#include "tools/live/controls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/errors.h"
#include "host/parameter_setting.h"
#include "host/parameter_table.h"

namespace zvk_live {

namespace {

// '\r' is in the set because getline leaves it at the end of a CRLF line.
std::string Trim(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// "name = value" as "name=value"; comments and blank lines as "".
std::string Entry(const std::string& line) {
  // Without a '#', find gives npos and substr takes the whole line. " gain = 3 # loud" becomes
  // "gain = 3" here and "gain=3" below.
  std::string text = Trim(line.substr(0, line.find('#')));
  std::size_t eq = text.find('=');
  // Text without '=' is returned whole, so that it reaches ParseControl instead of passing for a
  // blank line.
  if (eq == std::string::npos) return text;
  return Trim(text.substr(0, eq)) + "=" + Trim(text.substr(eq + 1));
}

// The settings file's text: a missing file is empty; anything but a
// regular file (a link to /dev/zero, a FIFO) and a file past
// kMaxSettingsBytes is refused without reading it; a leading UTF-8
// byte-order mark (what some editors write) is left out.
std::string SettingsText(const std::string& path) {
  // O_NONBLOCK: opening a FIFO does not wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file counts as empty. Were other failures to do so too, SaveSetting would
    // replace a file it could not read with a single line.
    if (errno == ENOENT) return "";
    throw zvk_host::InputError("cannot read " + path + ": " + std::strerror(errno));
  }
  struct stat info {};
  std::string text;
  std::string problem;
  // Asks about the open descriptor, not the path, so the checks and the read below concern the
  // same file.
  if (fstat(fd, &info) != 0) {
    problem = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    problem = "not a regular file";
  } else if (info.st_size > static_cast<off_t>(kMaxSettingsBytes)) {
    problem = "longer than " + std::to_string(kMaxSettingsBytes) + " bytes";
  } else {
    // Read to the bound even if the file grows meanwhile.
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) problem = std::strerror(errno);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      // Tested after the append, so the text can pass the bound by at most one buffer before the
      // loop ends; a file of exactly kMaxSettingsBytes is accepted.
      if (text.size() > kMaxSettingsBytes) {
        problem = "longer than " + std::to_string(kMaxSettingsBytes) + " bytes";
        break;
      }
    }
  }
  // `problem` already holds the error's text, so close() may change errno, and the descriptor is
  // released before the throw.
  close(fd);
  if (!problem.empty()) throw zvk_host::InputError("cannot read " + path + ": " + problem);
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

void MakeDirectories(const std::string& dir) {
  // The search starts at 1 to pass over the root slash. "/home/u/.config" makes "/home",
  // "/home/u", then the whole path, when find gives npos.
  for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    std::string part = dir.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      throw zvk_host::RunError("cannot create " + part + ": " + std::strerror(errno));
    }
    if (slash == std::string::npos) return;
  }
}

}  // namespace

ControlChange ParseControl(const std::string& text) {
  zvk_host::ParameterSetting setting = zvk_host::ParseSetting(text);
  // Relies on the engine parameters coming first in the table: ids from kEngineParameterCount up
  // are refused.
  if (setting.id >= kEngineParameterCount) {
    throw zvk_host::InputError(std::string(zvk_host::kParameters[setting.id].name) +
                               " sets the buffer layout, which zvk-live arranges itself");
  }
  return {setting.id, setting.value};
}

std::vector<ControlChange> PresetControls(const std::string& name) {
  std::vector<ControlChange> controls;
  for (zvk_host::ParameterSetting setting : zvk_host::PresetSettings(name)) {
    controls.push_back({setting.id, setting.value});
  }
  return controls;
}

// `change.id` indexes the table unchecked, so it must be a valid id, as those from ParseControl
// are.
std::string FormatControl(ControlChange change) {
  return std::string(zvk_host::kParameters[change.id].name) + "=" + std::to_string(change.value);
}

std::string SettingsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return "";
    base = std::string(home) + "/.config";
  }
  return base + "/zvk-live/settings.conf";
}

std::vector<ControlChange> LoadSettings(const std::string& path) {
  std::vector<ControlChange> controls;
  std::istringstream file(SettingsText(path));
  std::string line;
  // Blank and comment lines are counted too, so the number in an error matches what an editor
  // shows.
  for (int number = 1; std::getline(file, line); ++number) {
    std::string entry = Entry(line);
    if (entry.empty()) continue;
    try {
      controls.push_back(ParseControl(entry));
    } catch (const zvk_host::InputError& error) {
      throw zvk_host::InputError(path + ":" + std::to_string(number) + ": " + error.what());
    }
  }
  return controls;
}

void SaveSetting(const std::string& path, ControlChange change) {
  std::string kept;
  {
    std::istringstream file(SettingsText(path));
    std::string line;
    while (std::getline(file, line)) {
      std::string entry = Entry(line);
      bool same = false;
      if (!entry.empty()) {
        try {
          // Compares ids, not text, so a line matches however the control was spelled or spaced.
          // An entry that does not parse leaves `same` false and is kept.
          same = ParseControl(entry).id == change.id;
        } catch (const zvk_host::InputError&) {
        }
      }
      if (!same) kept += line + "\n";
    }
  }
  MakeDirectories(path.substr(0, path.rfind('/')));
  // The temporary file lies beside the target, so rename stays within one directory and a reader
  // sees either the old file or the new one, not a half-written one.
  std::string temporary = path + ".new";
  {
    std::ofstream file(temporary, std::ios::trunc);
    file << kept << FormatControl(change) << "\n";
    if (!file.flush()) throw zvk_host::RunError("cannot write " + temporary);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    throw zvk_host::RunError("cannot write " + path + ": " + std::strerror(errno));
  }
}

}  // namespace zvk_live
