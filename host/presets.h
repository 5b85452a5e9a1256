// The factory presets, one table for every front end: the DAW plugins'
// programs, zvk-process --preset, zvk-live --preset and Python's preset=.
// docs/hosts.md gives what each does, measured with zvk-process on the
// signals named there. Header only, so that the plugins' Windows builds,
// which have no host layer to link, read the same rows.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "interface/parameter_table.h"

namespace zvk_host {

// The module's integers for the fifteen engine controls, by id.
using ControlValues = std::array<std::int32_t, kEngineParameterCount>;

// The table's defaults: what the module reads back after initialisation.
constexpr ControlValues DefaultControlValues() {
  ControlValues values{};
  for (std::uint32_t i = 0; i < kEngineParameterCount; ++i) {
    values[i] = zvk_parameters::kParameters[i].defaultValue;
  }
  return values;
}

struct Preset {
  std::string_view key;   // the command line's name: "speech", "car"
  std::string_view name;  // the title a DAW shows
  std::string_view description;
  ControlValues values;
};

namespace preset_rows {

constexpr ControlValues With(std::initializer_list<std::pair<ParameterId, std::int32_t>> changes) {
  ControlValues values = DefaultControlValues();
  for (const auto& [id, value] : changes) values[id] = value;
  return values;
}

}  // namespace preset_rows

inline constexpr std::array<Preset, 4> kPresets{{
    {"default", "Default", "the module's own settings", DefaultControlValues()},
    {"speech", "Speech over room noise",
     "lifts a voice 4 dB above a room hum of -20 dBFS, 12 dB above one of -12; keeps the top band",
     preset_rows::With({{ParamSensitivityPercent, 100}, {ParamExtraBandEnable, 1}})},
    {"car", "Music in a car",
     "lifts music only under loud engine rumble (3 dB at -12 dBFS, 7 dB at -6) and levels "
     "its bands against it; keeps the top band",
     preset_rows::With({{ParamReferenceGainDb, 9}, {ParamExtraBandEnable, 1}})},
    {"levelling", "Levelling only",
     "no steering by the reference: the bands levelled at half strength, for the mono plugin",
     preset_rows::With(
         {{ParamDetectorEnable, 0}, {ParamFixedMixPercent, 50}, {ParamExtraBandEnable, 1}})},
}};

// The preset named `text` by its key or its title, in any case, with '-',
// '_' and ' ' alike ("Music in a car", "music_in_a_car", "CAR"); nullptr for
// none.
constexpr const Preset* FindPreset(std::string_view text) {
  const auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      auto fold = [](char c) {
        if (c == '_' || c == '-') return ' ';
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      };
      if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
  };
  for (const Preset& preset : kPresets) {
    if (same(text, preset.key) || same(text, preset.name)) return &preset;
  }
  return nullptr;
}

// The keys as a list, for messages and help texts.
inline constexpr std::string_view kPresetKeys = "default, speech, car, levelling";
static_assert(
    [] {
      std::string_view rest = kPresetKeys;
      for (const Preset& preset : kPresets) {
        if (rest.substr(0, preset.key.size()) != preset.key) return false;
        rest.remove_prefix(std::min(rest.size(), preset.key.size() + 2));
      }
      return rest.empty();
    }(),
    "kPresetKeys lists every key in order");

}  // namespace zvk_host
