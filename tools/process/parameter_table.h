// The module's host parameters as the command line names them: one row per
// id, with the unit, what the module accepts and the value it reports after
// initialisation.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "adapter/parameter_id.h"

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

inline constexpr std::uint32_t kPlanarInputId = ParamPlanarInput;
inline constexpr std::uint32_t kIndependentChannelsId = ParamIndependentChannels;

// Indexed by id; the names are those of ParameterId in lower-case words.
inline constexpr std::array<ParameterInfo, kParameterCount> kParameters = {{
    {ParamEngineEnable, "engine-enable", ParameterKind::Switch, "switch", "any; 0 off, else on", 1, true},
    {ParamInputGainDb, "input-gain-db", ParameterKind::Decibel, "dB", "any; above 0 acts as 0", 0, true},
    {ParamPostGainDb, "post-gain-db", ParameterKind::Decibel, "dB", "any; above 0 acts as 0", 0, true},
    {ParamBypassGainDb, "bypass-gain-db", ParameterKind::Decibel, "dB", "any; above 0 acts as 0", 0, true},
    {ParamExtraBandEnable, "extra-band-enable", ParameterKind::Switch, "switch", "any; 0 off, else on", 0, true},
    {ParamLimiterEnable, "limiter-enable", ParameterKind::Switch, "switch", "any; 0 off, else on", 1, true},
    {ParamFixedMixPercent, "fixed-mix-percent", ParameterKind::Percent, "%", "any; effective 0..100", 100, true},
    {ParamDetectorEnable, "detector-enable", ParameterKind::Switch, "switch", "any; 0 off, else on", 1, true},
    {ParamSensitivityPercent, "sensitivity-percent", ParameterKind::Percent, "%", "any; effective 0..100", 78, true},
    {ParamCeilingPercent, "ceiling-percent", ParameterKind::Percent, "%", "any; effective 0..100", 88, true},
    {ParamMixOffsetPercent, "mix-offset-percent", ParameterKind::Percent, "%", "any; effective 0..100", 0, true},
    {ParamReferenceGainDb, "reference-gain-db", ParameterKind::Decibel, "dB",
     "any; up to 24 in the engine, the rest as gain on the reference", 0, true},
    {ParamReferenceAnalysisEnable, "reference-analysis-enable", ParameterKind::Switch, "switch", "any; 0 off, else on", 1,
     true},
    {ParamPrimaryAnalysisEnable, "primary-analysis-enable", ParameterKind::Switch, "switch", "any; 0 off, else on", 1,
     true},
    {ParamReferenceDivisor, "reference-divisor", ParameterKind::Divisor, "divisor", "any; clamped to 1..100", 1, true},
    {ParamPlanarInput, "planar-input", ParameterKind::InstanceSwitch, "switch",
     "any; 0 off, else on; not readable", 0, false},
    {ParamIndependentChannels, "independent-channels", ParameterKind::InstanceSwitch, "switch",
     "any; 0 off, else on; not readable", 0, false},
}};

constexpr bool IdsMatchIndices() {
  for (std::uint32_t i = 0; i < kParameterCount; ++i) {
    if (kParameters[i].id != i) return false;
  }
  return true;
}
static_assert(IdsMatchIndices(), "kParameters must be indexed by id");

// Finds a parameter by its name, by its name without the unit word
// ("sensitivity" for "sensitivity-percent") or by its decimal id.
// Returns null when nothing matches.
const ParameterInfo* FindParameter(std::string_view key);

}  // namespace zvk_process
