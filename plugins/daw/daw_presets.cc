// The factory presets. docs/hosts.md gives what each does, measured with
// zvk-process on the signals named there.
#include <initializer_list>
#include <utility>

#include "plugins/daw/daw_state.h"

namespace zvk_daw {

namespace {

// Starts from the defaults, so a preset lists just what it changes; a repeated id takes its last
// value. Values are the module's integers, where engine-enable 1 means not bypassed.
constexpr ControlValues With(std::initializer_list<std::pair<ParameterId, std::int32_t>> changes) {
  ControlValues values = DefaultControlValues();
  for (const auto& [id, value] : changes) values[id] = value;
  return values;
}

// The order is the index LoadPreset takes, with 0 the defaults. Being constexpr, the table is
// built at compile time, and an id outside ControlValues stops the build.
constexpr Preset kPresets[] = {
    {"Default", "the module's own settings", DefaultControlValues()},
    {"Speech over room noise",
     "lifts a voice 4 dB above a room hum of -20 dBFS, 12 dB above one of -12; keeps the top band",
     With({{ParamSensitivityPercent, 100}, {ParamExtraBandEnable, 1}})},
    {"Music in a car",
     "lifts music only under loud engine rumble (3 dB at -12 dBFS, 7 dB at -6) and levels "
     "its bands against it; keeps the top band",
     With({{ParamReferenceGainDb, 9}, {ParamExtraBandEnable, 1}})},
    {"Levelling only",
     "no steering by the reference: the bands levelled at half strength, for the mono plugin",
     With({{ParamDetectorEnable, 0}, {ParamFixedMixPercent, 50}, {ParamExtraBandEnable, 1}})},
};

}  // namespace

// The span views static storage and stays valid while the module is loaded.
std::span<const Preset> FactoryPresets() { return kPresets; }

}  // namespace zvk_daw
