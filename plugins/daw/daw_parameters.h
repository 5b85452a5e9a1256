// The parameters a DAW sees, in host-id order: the fifteen controls of the
// parameter table (ids 0 to 14, the module's own ids), then four meters
// (read-only outputs). Id 0 is offered as the host's bypass: 1 bypasses,
// which sets the module's engine-enable to 0. Every plugin format reads
// these rows; names, ranges and defaults come from interface/parameter_table.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "interface/parameter_table.h"
#include "plugins/control_ports.h"

namespace zvk_daw {

enum class ParameterUnit { Switch, Decibel, Percent, Divisor, GainState };

struct DawParameter {
  std::uint32_t id;         // the host's id, stable across versions
  std::string_view symbol;  // a C identifier: LV2-style port symbol
  std::string_view name;    // the title a host shows
  std::string_view description;
  ParameterUnit unit;
  float minimum;
  float maximum;
  float defaultValue;
  bool output;  // a meter: the plugin writes it, the host only reads it
  bool bypass;  // the host's bypass switch
};

inline constexpr std::uint32_t kControlCount = kEngineParameterCount;

enum MeterId : std::uint32_t {
  kMeterLiftDb = kControlCount,  // the mean gain curve in dB: how far the reference lifts
  kMeterGainState,               // 0..8, -1 before any block
  kMeterMixPercent,              // the mean mix curve: how much of the band levelling applies
  kMeterBandLevelDb,             // the band gains as the mix applies them, in dB
  kParameterCount,
};
inline constexpr std::uint32_t kMeterCount = kParameterCount - kControlCount;

// The gain curve reaches 4 (12.04 dB); a post gain of -96 dB sinks it that far.
inline constexpr float kLiftMeterMinimumDb = -96.0f;
inline constexpr float kLiftMeterMaximumDb = 13.0f;
// The band gains adapt within a few octaves of unity; a meter stops at this.
inline constexpr float kBandMeterRangeDb = 24.0f;

constexpr ParameterUnit UnitOf(zvk_parameters::Kind kind) {
  switch (kind) {
    case zvk_parameters::Kind::Decibel:
      return ParameterUnit::Decibel;
    case zvk_parameters::Kind::Percent:
      return ParameterUnit::Percent;
    case zvk_parameters::Kind::Divisor:
      return ParameterUnit::Divisor;
    default:
      return ParameterUnit::Switch;
  }
}

inline constexpr std::array<DawParameter, kParameterCount> kDawParameters = [] {
  std::array<DawParameter, kParameterCount> rows{};
  for (std::uint32_t i = 0; i < kControlCount; ++i) {
    const zvk_parameters::Descriptor& p = zvk_parameters::kParameters[i];
    rows[i] = {i,
               zvk_plugins::kControlSymbols[i].View(),
               p.label,
               p.effect,
               UnitOf(p.kind),
               static_cast<float>(p.minimum),
               static_cast<float>(p.maximum),
               static_cast<float>(p.defaultValue),
               false,
               false};
  }
  rows[ParamEngineEnable].symbol = "bypass";
  rows[ParamEngineEnable].name = "Bypass";
  rows[ParamEngineEnable].description =
      "1 bypasses the processing: the input passes, scaled by Bypass gain";
  rows[ParamEngineEnable].defaultValue = 0.0f;
  rows[ParamEngineEnable].bypass = true;
  rows[kMeterLiftDb] = {kMeterLiftDb,
                        "lift_db",
                        "Lift",
                        "mean gain the reference applies to the primary over the last block",
                        ParameterUnit::Decibel,
                        kLiftMeterMinimumDb,
                        kLiftMeterMaximumDb,
                        0.0f,
                        true,
                        false};
  rows[kMeterGainState] = {
      kMeterGainState,
      "gain_state",
      "Gain state",
      "how strongly the reference drives (0 full .. 8 weakest), -1 before any block",
      ParameterUnit::GainState,
      -1.0f,
      8.0f,
      -1.0f,
      true,
      false};
  rows[kMeterMixPercent] = {kMeterMixPercent,
                            "mix_percent",
                            "Mix",
                            "share of the band levelling applied over the last block",
                            ParameterUnit::Percent,
                            0.0f,
                            100.0f,
                            0.0f,
                            true,
                            false};
  rows[kMeterBandLevelDb] = {kMeterBandLevelDb,
                             "band_level_db",
                             "Band level",
                             "mean gain of bands 1 to 5 as the mix applies it",
                             ParameterUnit::Decibel,
                             -kBandMeterRangeDb,
                             kBandMeterRangeDb,
                             0.0f,
                             true,
                             false};
  return rows;
}();

// The value a control holds for any value a host sends: NaN gives the
// default, the rest is clamped to the range, switches are on above zero,
// the others rounded to whole numbers (the module takes integers).
float HeldValue(std::uint32_t id, float value);

// The module's integer for control `id` at host value `value` (bypass
// inverted into engine-enable).
std::int32_t ModuleValue(std::uint32_t id, float value);
// The host value of control `id` for the module's integer.
float HostValue(std::uint32_t id, std::int32_t moduleValue);

// "-12 dB", "78 %", "on"/"off", "4": at most `size` - 1 characters and a
// NUL. Returns false for an unknown id or no room.
bool ParameterText(std::uint32_t id, float value, char* text, std::size_t size);
// The value a text gives: a number with or without its unit, or on/off for
// switches. False for an unknown id or text that names no value.
bool ParameterFromText(std::uint32_t id, std::string_view text, float* value);

}  // namespace zvk_daw
