// The streams and parameter sweeps that are run through the module, each
// giving one record of results.
#pragma once

#include <vector>

#include "tests/parity/module_loader.h"
#include "tests/parity/record.h"

// Names of the parameter read-back records begin with this prefix; all
// other records hold generated inputs and processed streams.
inline constexpr const char* kReadBackPrefix = "read-back ";

std::vector<Record> RunScenarios(const ModuleExports& module);
