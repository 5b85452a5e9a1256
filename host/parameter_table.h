// The module's host parameters as the command line names them: the rows of
// the parameter table, found by name, short name or id.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "interface/parameter_table.h"

namespace zvk_host {

using ParameterInfo = zvk_parameters::Descriptor;
using ParameterKind = zvk_parameters::Kind;
using zvk_parameters::kParameters;

inline constexpr std::uint32_t kPlanarInputId = ParamPlanarInput;
inline constexpr std::uint32_t kIndependentChannelsId = ParamIndependentChannels;

// Finds a parameter by its name, by its name without the unit word
// ("sensitivity" for "sensitivity-percent") or by its decimal id. Names
// match in any case and with "_" for "-" ("Input_Gain_dB"). Returns null
// when nothing matches.
const ParameterInfo* FindParameter(std::string_view key);

// The table as --list-params prints it: id, name, unit, default, what the
// module accepts and what it does, one line each, for ids below `count`.
std::string ParameterListText(std::uint32_t count = kParameterCount);

}  // namespace zvk_host
