// The C run-time's mathematics functions that the module calls, evaluated
// by this program over the inputs the module gives them. The program links
// the same run-time as the module, so a difference in the module's output
// can be traced to the function that rounds differently.
#pragma once

#include <vector>

#include "tests/parity/record.h"

// Names of these records begin with this prefix.
inline constexpr const char* kFunctionPrefix = "function ";

std::vector<Record> ProbeMathFunctions();
