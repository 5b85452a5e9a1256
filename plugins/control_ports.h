// The plugins' control ports: one row per host parameter 0 to 14, in id
// order. Both plugin formats and the generated LV2 description read this
// table, so a symbol, range or default is written down once.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "adapter/parameter_id.h"

namespace zvk_plugins {

enum class ControlKind { Toggle, Decibel, Percent, Divisor };

struct ControlPort {
  std::uint32_t id;         // the module's parameter id
  std::string_view symbol;  // zvk-process's parameter name with '_' for '-'
  std::string_view name;
  ControlKind kind;
  std::int32_t minimum;
  std::int32_t maximum;
  std::int32_t defaultValue;  // what the module reads back after Initialize
};

// Decibel ports stop at 0 dB, where the module stops; -96 dB is far below
// anything audible. The reference gain goes 24 dB past the engine's own 24,
// the part the instance applies as a gain on the reference.
inline constexpr std::array<ControlPort, 15> kControlPorts = {{
    {ParamEngineEnable, "engine_enable", "Enable", ControlKind::Toggle, 0, 1, 1},
    {ParamInputGainDb, "input_gain_db", "Input gain", ControlKind::Decibel, -96, 0, 0},
    {ParamPostGainDb, "post_gain_db", "Post gain", ControlKind::Decibel, -96, 0, 0},
    {ParamBypassGainDb, "bypass_gain_db", "Bypass gain", ControlKind::Decibel, -96, 0, 0},
    {ParamExtraBandEnable, "extra_band_enable", "Extra band", ControlKind::Toggle, 0, 1, 0},
    {ParamLimiterEnable, "limiter_enable", "Limiter", ControlKind::Toggle, 0, 1, 1},
    {ParamFixedMixPercent, "fixed_mix_percent", "Fixed mix", ControlKind::Percent, 0, 100, 100},
    {ParamDetectorEnable, "detector_enable", "Detector", ControlKind::Toggle, 0, 1, 1},
    {ParamSensitivityPercent, "sensitivity_percent", "Sensitivity", ControlKind::Percent, 0, 100, 78},
    {ParamCeilingPercent, "ceiling_percent", "Ceiling", ControlKind::Percent, 0, 100, 88},
    {ParamMixOffsetPercent, "mix_offset_percent", "Mix offset", ControlKind::Percent, 0, 100, 0},
    {ParamReferenceGainDb, "reference_gain_db", "Reference gain", ControlKind::Decibel, -96,
     2 * kEngineReferenceGainLimitDb, 0},
    {ParamReferenceAnalysisEnable, "reference_analysis_enable", "Reference analysis",
     ControlKind::Toggle, 0, 1, 1},
    {ParamPrimaryAnalysisEnable, "primary_analysis_enable", "Primary analysis",
     ControlKind::Toggle, 0, 1, 1},
    {ParamReferenceDivisor, "reference_divisor", "Reference divisor", ControlKind::Divisor, 1, 100,
     1},
}};

inline constexpr std::uint32_t kControlCount = kControlPorts.size();

constexpr bool ControlRowsFollowIds() {
  for (std::uint32_t i = 0; i < kControlCount; ++i) {
    if (kControlPorts[i].id != i) return false;
  }
  return true;
}
static_assert(ControlRowsFollowIds(), "kControlPorts is indexed by parameter id");

// The integer a port's value sets: NaN gives the default, values outside
// the range are clamped to it, switches are on above zero (as LV2 toggles
// are), everything else is rounded to the nearest whole number.
std::int32_t ControlValue(const ControlPort& port, float value);

}  // namespace zvk_plugins
