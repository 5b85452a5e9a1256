// The factory presets. docs/hosts.md gives what each does, measured with
// zvk-process on the signals named there.
#include <initializer_list>
#include <utility>

#include "plugins/daw/daw_state.h"

namespace zvk_daw {

namespace {

constexpr ControlValues With(std::initializer_list<std::pair<ParameterId, std::int32_t>> changes) {
  ControlValues values = DefaultControlValues();
  for (const auto& [id, value] : changes) values[id] = value;
  return values;
}

constexpr Preset kPresets[] = {
    {"Default", "the module's own settings", DefaultControlValues()},
    {"Speech over room noise",
     "lifts a voice sooner as the room gets louder; keeps the top band for consonants",
     With({{ParamSensitivityPercent, 90}, {ParamExtraBandEnable, 1}})},
    {"Music in a car",
     "a gentler lift against engine and road rumble, the top band kept, some levelling always",
     With({{ParamSensitivityPercent, 65}, {ParamExtraBandEnable, 1}, {ParamMixOffsetPercent, 30}})},
    {"Levelling only",
     "no reference: the bands levelled at half strength, for the mono plugin or a quiet sidechain",
     With({{ParamDetectorEnable, 0}, {ParamFixedMixPercent, 50}, {ParamExtraBandEnable, 1}})},
};

}  // namespace

std::span<const Preset> FactoryPresets() { return kPresets; }

}  // namespace zvk_daw
