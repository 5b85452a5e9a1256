// The DAW core's parameters (plugins/daw/daw_parameters.h) as VST3 carries
// them: under their own ids, as normalised doubles from 0 to 1. A control
// is a whole number from its minimum to its maximum, max - min steps; a
// meter is continuous and read-only. Id 0 is the host's bypass.
#pragma once

#include <cstdint>

#include "plugins/daw/daw_parameters.h"

namespace zvk_vst3 {

using zvk_daw::kDawParameters;
using zvk_daw::kParameterCount;

// The step count a host shows: 0 for continuous meters.
std::int32_t StepCount(const zvk_daw::DawParameter& p);
// The host value (daw_parameters.h) a normalised value selects: NaN gives the default, values
// outside 0..1 the nearest end, controls snap to the nearest step.
float PlainValue(const zvk_daw::DawParameter& p, double normalised);
double Normalised(const zvk_daw::DawParameter& p, float plain);

}  // namespace zvk_vst3
