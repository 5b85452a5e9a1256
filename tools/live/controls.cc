#include "tools/live/controls.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/errors.h"
#include "host/parameter_setting.h"
#include "host/parameter_table.h"
#include "host/presets.h"

namespace zvk_live {

namespace {

std::string Trim(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// "name = value" as "name=value"; comments and blank lines as "".
std::string Entry(const std::string& line) {
  std::string text = Trim(line.substr(0, line.find('#')));
  std::size_t eq = text.find('=');
  if (eq == std::string::npos) return text;
  return Trim(text.substr(0, eq)) + "=" + Trim(text.substr(eq + 1));
}

void MakeDirectories(const std::string& dir) {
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
  if (setting.id >= kEngineParameterCount) {
    throw zvk_host::InputError(std::string(zvk_host::kParameters[setting.id].name) +
                               " sets the buffer layout, which zvk-live arranges itself");
  }
  return {setting.id, setting.value};
}

std::vector<ControlChange> PresetControls(const std::string& name, bool whole) {
  std::vector<ControlChange> controls;
  for (zvk_host::ParameterSetting setting : zvk_host::PresetSettings(name)) {
    controls.push_back({setting.id, setting.value});
  }
  if (!whole) return controls;
  const zvk_host::ControlValues& values = zvk_host::FindPreset(name)->values;
  controls.clear();
  for (std::uint32_t id = 0; id < kEngineParameterCount; ++id) controls.push_back({id, values[id]});
  return controls;
}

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
  std::ifstream file(path);
  if (!file) return controls;
  std::string line;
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
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
      std::string entry = Entry(line);
      bool same = false;
      if (!entry.empty()) {
        try {
          same = ParseControl(entry).id == change.id;
        } catch (const zvk_host::InputError&) {
        }
      }
      if (!same) kept += line + "\n";
    }
  }
  MakeDirectories(path.substr(0, path.rfind('/')));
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
