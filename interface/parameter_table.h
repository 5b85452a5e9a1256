// The module's host parameters, written down once: id, name, unit, default,
// the range a control offers, what the module accepts and what each one does
// to the sound. The adapter's routes, the plugins' ports, zvk-process's
// --list-params and the bindings all read this table; include/zvktech.h keeps
// its own C enum, which a test holds to these rows.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

enum ParameterId : std::uint32_t {
  ParamEngineEnable = 0,
  ParamInputGainDb = 1,
  ParamPostGainDb = 2,
  ParamBypassGainDb = 3,
  ParamExtraBandEnable = 4,
  ParamLimiterEnable = 5,
  ParamFixedMixPercent = 6,
  ParamDetectorEnable = 7,
  ParamSensitivityPercent = 8,
  ParamCeilingPercent = 9,
  ParamMixOffsetPercent = 10,
  ParamReferenceGainDb = 11,
  ParamReferenceAnalysisEnable = 12,
  ParamPrimaryAnalysisEnable = 13,
  ParamReferenceDivisor = 14,
  ParamPlanarInput = 15,          // held by the instance, write-only
  ParamIndependentChannels = 16,  // held by the instance, write-only
};

inline constexpr std::uint32_t kParameterCount = 17;
// Ids 0 to 14 drive engine controls; the plugins offer exactly these.
inline constexpr std::uint32_t kEngineParameterCount = 15;

// The part of the reference gain the engine's detector level holds; the
// instance applies the rest as a gain on the reference input.
inline constexpr std::int32_t kEngineReferenceGainLimitDb = 24;

namespace zvk_parameters {

// How the module maps a parameter's integer: a switch is on when non-zero,
// decibels become 10^(dB/20), percent p becomes p/100 + 0.001, the divisor
// d is clamped to 1..100 and becomes d + 0.01. Instance switches are held
// by the instance, not the engine, and cannot be read back.
enum class Kind { Switch, Decibel, Percent, Divisor, InstanceSwitch };

struct Descriptor {
  std::uint32_t id;
  std::string_view name;   // the id's name in lower-case words: "sensitivity-percent"
  std::string_view label;  // a control's title in a host
  Kind kind;
  std::string_view unit;      // "switch", "dB", "%" or "divisor"
  std::int32_t defaultValue;  // what the module reads back after Initialize
  // The range a control offers. Decibels stop at 0 dB, where the module
  // stops, and at -96 dB, far below anything audible; the reference gain
  // goes 24 dB past the engine's own 24.
  std::int32_t minimum;
  std::int32_t maximum;
  std::string_view accepts;  // what the module itself accepts and how it clamps
  bool readable;
  std::string_view effect;  // what it does to the sound, in one line
};

inline constexpr std::string_view kAnySwitch = "any; 0 off, else on";
inline constexpr std::string_view kAnyDecibel = "any; above 0 acts as 0";
inline constexpr std::string_view kAnyPercent = "any; effective 0..100";

// Indexed by id.
inline constexpr std::array<Descriptor, kParameterCount> kParameters = {{
    {ParamEngineEnable, "engine-enable", "Enable", Kind::Switch, "switch", 1, 0, 1, kAnySwitch,
     true, "0 bypasses the processing: the input passes, scaled by bypass-gain-db"},
    {ParamInputGainDb, "input-gain-db", "Input gain", Kind::Decibel, "dB", 0, -96, 0, kAnyDecibel,
     true, "cuts the primary before it is processed"},
    {ParamPostGainDb, "post-gain-db", "Post gain", Kind::Decibel, "dB", 0, -96, 0, kAnyDecibel,
     true,
     "cuts the processed sound before the limiter (scales the gain curve); -6 to -9 keeps "
     "lifted full-scale input within full scale"},
    {ParamBypassGainDb, "bypass-gain-db", "Bypass gain", Kind::Decibel, "dB", 0, -96, 0,
     kAnyDecibel, true, "level of the unprocessed sound while engine-enable is 0"},
    {ParamExtraBandEnable, "extra-band-enable", "Extra band", Kind::Switch, "switch", 0, 0, 1,
     kAnySwitch, true,
     "1 keeps the top band (above about 7 kHz at 48000 Hz); 0 leaves it out of the output"},
    {ParamLimiterEnable, "limiter-enable", "Limiter", Kind::Switch, "switch", 1, 0, 1, kAnySwitch,
     true,
     "soft limiter: at most 1.00004 up to a band sum of 4, 0.2488 x the sum beyond (lifted "
     "full-scale input reached 2.77); quiet sound 0.52 dB lower; 0 unlimited"},
    {ParamFixedMixPercent, "fixed-mix-percent", "Fixed mix", Kind::Percent, "%", 100, 0, 100,
     kAnyPercent, true,
     "band levelling while detector-enable is 0 (100 levels fully, bass band cut)"},
    {ParamDetectorEnable, "detector-enable", "Detector", Kind::Switch, "switch", 1, 0, 1,
     kAnySwitch, true,
     "0: the reference no longer steers; no lift, levelling at fixed-mix-percent"},
    {ParamSensitivityPercent, "sensitivity-percent", "Sensitivity", Kind::Percent, "%", 78, 0, 100,
     kAnyPercent, true,
     "higher: a quieter reference already lifts the primary and raises the levelling"},
    {ParamCeilingPercent, "ceiling-percent", "Ceiling", Kind::Percent, "%", 88, 0, 100, kAnyPercent,
     true, "primary level above which the reference stops lifting it (higher: louder)"},
    {ParamMixOffsetPercent, "mix-offset-percent", "Mix offset", Kind::Percent, "%", 0, 0, 100,
     kAnyPercent, true,
     "band levelling applied even while the reference is quiet (the mix curve's floor)"},
    {ParamReferenceGainDb, "reference-gain-db", "Reference gain", Kind::Decibel, "dB", 0, -96,
     2 * kEngineReferenceGainLimitDb, "any; above 24 on the signal", true,
     "gain on the reference as the detector hears it: at 0 the lift begins near -17 dBFS of "
     "room noise, each dB more begins it a dB lower"},
    {ParamReferenceAnalysisEnable, "reference-analysis-enable", "Reference analysis", Kind::Switch,
     "switch", 1, 0, 1, kAnySwitch, true,
     "0: a fluctuating reference no longer weakens its own drive (gain state 8)"},
    {ParamPrimaryAnalysisEnable, "primary-analysis-enable", "Primary analysis", Kind::Switch,
     "switch", 1, 0, 1, kAnySwitch, true,
     "0: the reference drives at full strength whatever the primary does (gain state 0)"},
    {ParamReferenceDivisor, "reference-divisor", "Reference divisor", Kind::Divisor, "divisor", 1,
     1, 100, "any; clamped to 1..100", true,
     "weakens the drive of a fluctuating reference further (in gain state 8)"},
    {ParamPlanarInput, "planar-input", "Planar input", Kind::InstanceSwitch, "switch", 0, 0, 1,
     kAnySwitch, false,
     "buffer layout (channel after channel); zvk-process converts: no effect on the sound"},
    {ParamIndependentChannels, "independent-channels", "Independent channels", Kind::InstanceSwitch,
     "switch", 0, 0, 1, kAnySwitch, false,
     "processes the two channels separately, each against silence (as --independent)"},
}};

constexpr bool RowsFollowIds() {
  for (std::uint32_t i = 0; i < kParameterCount; ++i) {
    if (kParameters[i].id != i) return false;
  }
  return true;
}
static_assert(RowsFollowIds(), "kParameters is indexed by parameter id");

constexpr bool DefaultsWithinRanges() {
  for (const Descriptor& d : kParameters) {
    if (d.minimum > d.defaultValue || d.defaultValue > d.maximum) return false;
  }
  return true;
}
static_assert(DefaultsWithinRanges(), "every default lies in its control range");

// The row of a name ("sensitivity-percent", exactly as written), or null.
constexpr const Descriptor* FindByName(std::string_view name) {
  for (const Descriptor& d : kParameters) {
    if (d.name == name) return &d;
  }
  return nullptr;
}

}  // namespace zvk_parameters
