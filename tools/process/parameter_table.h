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
  std::string_view effect; // what it does to the sound, in one line
};

inline constexpr std::uint32_t kPlanarInputId = ParamPlanarInput;
inline constexpr std::uint32_t kIndependentChannelsId = ParamIndependentChannels;

// Indexed by id; the names are those of ParameterId in lower-case words.
inline constexpr std::array<ParameterInfo, kParameterCount> kParameters = {{
    {ParamEngineEnable, "engine-enable", ParameterKind::Switch, "switch", "any; 0 off, else on", 1,
     true, "0 bypasses the processing: the input passes, scaled by bypass-gain-db"},
    {ParamInputGainDb, "input-gain-db", ParameterKind::Decibel, "dB", "any; above 0 acts as 0", 0,
     true, "cuts the primary before it is processed"},
    {ParamPostGainDb, "post-gain-db", ParameterKind::Decibel, "dB", "any; above 0 acts as 0", 0,
     true, "cuts the processed sound before the limiter (scales the gain curve)"},
    {ParamBypassGainDb, "bypass-gain-db", ParameterKind::Decibel, "dB", "any; above 0 acts as 0",
     0, true, "level of the unprocessed sound while engine-enable is 0"},
    {ParamExtraBandEnable, "extra-band-enable", ParameterKind::Switch, "switch",
     "any; 0 off, else on", 0, true,
     "1 keeps the top band (above about 7 kHz at 48000 Hz); 0 leaves it out of the output"},
    {ParamLimiterEnable, "limiter-enable", ParameterKind::Switch, "switch", "any; 0 off, else on",
     1, true, "soft limiter: holds peaks near full scale, quiet sound 0.52 dB lower; 0 unlimited"},
    {ParamFixedMixPercent, "fixed-mix-percent", ParameterKind::Percent, "%",
     "any; effective 0..100", 100, true,
     "band levelling while detector-enable is 0 (100 levels fully, bass band cut)"},
    {ParamDetectorEnable, "detector-enable", ParameterKind::Switch, "switch",
     "any; 0 off, else on", 1, true,
     "0: the reference no longer steers; no lift, levelling at fixed-mix-percent"},
    {ParamSensitivityPercent, "sensitivity-percent", ParameterKind::Percent, "%",
     "any; effective 0..100", 78, true,
     "higher: a quieter reference already lifts the primary and raises the levelling"},
    {ParamCeilingPercent, "ceiling-percent", ParameterKind::Percent, "%", "any; effective 0..100",
     88, true, "primary level above which the reference stops lifting it (higher: louder)"},
    {ParamMixOffsetPercent, "mix-offset-percent", ParameterKind::Percent, "%",
     "any; effective 0..100", 0, true,
     "band levelling applied even while the reference is quiet (the mix curve's floor)"},
    {ParamReferenceGainDb, "reference-gain-db", ParameterKind::Decibel, "dB",
     "any; above 24 on the signal", 0, true,
     "gain on the reference as the detector hears it: higher lifts the primary sooner"},
    {ParamReferenceAnalysisEnable, "reference-analysis-enable", ParameterKind::Switch, "switch",
     "any; 0 off, else on", 1, true,
     "0: a fluctuating reference no longer weakens its own drive (gain state 8)"},
    {ParamPrimaryAnalysisEnable, "primary-analysis-enable", ParameterKind::Switch, "switch",
     "any; 0 off, else on", 1, true,
     "0: the reference drives at full strength whatever the primary does (gain state 0)"},
    {ParamReferenceDivisor, "reference-divisor", ParameterKind::Divisor, "divisor",
     "any; clamped to 1..100", 1, true,
     "weakens the drive of a fluctuating reference further (in gain state 8)"},
    {ParamPlanarInput, "planar-input", ParameterKind::InstanceSwitch, "switch",
     "any; 0 off, else on", 0, false,
     "buffer layout (channel after channel); zvk-process converts: no effect on the sound"},
    {ParamIndependentChannels, "independent-channels", ParameterKind::InstanceSwitch, "switch",
     "any; 0 off, else on", 0, false,
     "processes the two channels separately, each against silence (as --independent)"},
}};

constexpr bool IdsMatchIndices() {
  for (std::uint32_t i = 0; i < kParameterCount; ++i) {
    if (kParameters[i].id != i) return false;
  }
  return true;
}
static_assert(IdsMatchIndices(), "kParameters must be indexed by id");

// Finds a parameter by its name, by its name without the unit word
// ("sensitivity" for "sensitivity-percent") or by its decimal id. Names
// match in any case and with "_" for "-" ("Input_Gain_dB"). Returns null
// when nothing matches.
const ParameterInfo* FindParameter(std::string_view key);

}  // namespace zvk_process
