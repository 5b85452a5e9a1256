/*
 * Turns NAME=VALUE text and preset names into id and value pairs. ParseSetting splits the text,
 * lets FindParameter resolve the key and ParseInteger read the value, while PresetSettings copies
 * a preset's values out by id. Both throw InputError on bad input; ParseInteger only returns
 * nothing, which leaves the wording to its caller.
 */
#include "host/parameter_setting.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "host/errors.h"
#include "host/parameter_table.h"
#include "host/presets.h"

namespace zvk_host {

std::optional<std::int64_t> ParseInteger(const std::string& text, std::int64_t low,
                                         std::int64_t high) {
  // strtoll alone would accept leading blanks; accept only [+-]digits.
  std::size_t start = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (start == text.size()) return std::nullopt;
  for (std::size_t i = start; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  }
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE || *end != '\0' || value < low || value > high) return std::nullopt;
  return value;
}

ParameterSetting ParseSetting(const std::string& text) {
  // The first '=' splits: "a=1=2" has the value text "1=2", which ParseInteger refuses.
  std::size_t eq = text.find('=');
  if (eq == std::string::npos) {
    throw InputError("--set needs NAME=VALUE, got '" + text + "'");
  }
  std::string key = text.substr(0, eq);
  std::string valueText = text.substr(eq + 1);
  const ParameterInfo* info = FindParameter(key);
  if (info == nullptr) {
    // This only picks the message; an empty key, as in "=5", gets the wording for names.
    bool numeric = !key.empty() && key.find_first_not_of("0123456789") == std::string::npos;
    if (numeric) {
      throw InputError("unknown parameter id " + key + " (ids are 0 to 16; see --list-params)");
    }
    throw InputError("unknown parameter '" + key + "' (see --list-params)");
  }
  auto value = ParseInteger(valueText, std::numeric_limits<std::int32_t>::min(),
                            std::numeric_limits<std::int32_t>::max());
  if (!value) {
    throw InputError("value of " + std::string(info->name) + " must be a 32-bit integer, got '" +
                     valueText + "'");
  }
  return {info->id, static_cast<std::int32_t>(*value)};
}

std::vector<ParameterSetting> PresetSettings(const std::string& name) {
  const Preset* preset = FindPreset(name);
  if (preset == nullptr) {
    throw InputError("unknown preset '" + name + "' (the presets are " + std::string(kPresetKeys) +
                     ")");
  }
  std::vector<ParameterSetting> settings;
  for (std::uint32_t id = 0; id < kEngineParameterCount; ++id) {
    // The id doubles as the index into the preset's values, so these must be stored in id order.
    settings.push_back({id, preset->values[id]});
  }
  return settings;
}

}  // namespace zvk_host
