// The module's host parameters as the command line names them: one row per
// id, with the unit, what the module accepts and the value it reports after
// initialisation.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zvk_process {

enum class ParameterKind { Switch, Decibel, Percent, Divisor, InstanceSwitch };

struct ParameterInfo {
  std::uint32_t id;
  std::string_view name;   // lower-case words of the id's name
  ParameterKind kind;
  std::string_view unit;
  std::string_view range;  // what the module accepts and how it clamps
  std::int32_t defaultValue;
  bool readable;           // instance switches cannot be read back
};

inline constexpr std::uint32_t kParameterCount = 17;
inline constexpr std::uint32_t kPlanarInputId = 15;
inline constexpr std::uint32_t kIndependentChannelsId = 16;

// Indexed by id.
inline constexpr std::array<ParameterInfo, kParameterCount> kParameters = {{
    {0, "engine-enable", ParameterKind::Switch, "switch", "any; 0 off, else on", 1, true},
    {1, "input-gain-db", ParameterKind::Decibel, "dB", "any; above 0 acts as 0", 0, true},
    {2, "post-gain-db", ParameterKind::Decibel, "dB", "any; above 0 acts as 0", 0, true},
    {3, "bypass-gain-db", ParameterKind::Decibel, "dB", "any; above 0 acts as 0", 0, true},
    {4, "extra-band-enable", ParameterKind::Switch, "switch", "any; 0 off, else on", 0, true},
    {5, "limiter-enable", ParameterKind::Switch, "switch", "any; 0 off, else on", 1, true},
    {6, "fixed-mix-percent", ParameterKind::Percent, "%", "any; effective 0..100", 100, true},
    {7, "detector-enable", ParameterKind::Switch, "switch", "any; 0 off, else on", 1, true},
    {8, "sensitivity-percent", ParameterKind::Percent, "%", "any; effective 0..100", 78, true},
    {9, "ceiling-percent", ParameterKind::Percent, "%", "any; effective 0..100", 88, true},
    {10, "mix-offset-percent", ParameterKind::Percent, "%", "any; effective 0..100", 0, true},
    {11, "reference-gain-db", ParameterKind::Decibel, "dB",
     "any; up to 24 in the engine, the rest as gain on the reference", 0, true},
    {12, "reference-analysis-enable", ParameterKind::Switch, "switch", "any; 0 off, else on", 1,
     true},
    {13, "primary-analysis-enable", ParameterKind::Switch, "switch", "any; 0 off, else on", 1,
     true},
    {14, "reference-divisor", ParameterKind::Divisor, "divisor", "any; clamped to 1..100", 1, true},
    {15, "planar-input", ParameterKind::InstanceSwitch, "switch",
     "any; 0 off, else on; not readable", 0, false},
    {16, "independent-channels", ParameterKind::InstanceSwitch, "switch",
     "any; 0 off, else on; not readable", 0, false},
}};

// Finds a parameter by its name, by its name without the unit word
// ("sensitivity" for "sensitivity-percent") or by its decimal id.
// Returns null when nothing matches.
const ParameterInfo* FindParameter(std::string_view key);

}  // namespace zvk_process
