// The DAW core's parameters (plugins/daw/daw_parameters.h) as VST3 carries
// them: under their own ids, as normalised doubles from 0 to 1. A control
// is a whole number from its minimum to its maximum, max - min steps; a
// meter is continuous and read-only. Id 0 is the host's bypass.
#pragma once

#include <cstdint>

#include "plugins/daw/daw_parameters.h"
#include "travesty/base.h"

namespace zvk_vst3 {

using zvk_daw::kDawParameters;
using zvk_daw::kParameterCount;

// VST3's own program-change parameter, after the core's: it selects one of
// the core's factory presets, which a host lists from the controller's
// program list.
inline constexpr v3_param_id kPresetId = kParameterCount;
inline constexpr std::int32_t kPresetListId = 1;
inline constexpr std::int32_t kVst3ParameterCount = kParameterCount + 1;
std::int32_t PresetCount();
// The preset a normalised value of kPresetId selects.
std::uint32_t PresetIndex(double normalised);

// The step count a host shows: 0 for continuous meters.
std::int32_t StepCount(const zvk_daw::DawParameter& p);
// The host value (daw_parameters.h) a normalised value selects: NaN gives the default, values
// outside 0..1 the nearest end, controls snap to the nearest step.
float PlainValue(const zvk_daw::DawParameter& p, double normalised);
double Normalised(const zvk_daw::DawParameter& p, float plain);

}  // namespace zvk_vst3
