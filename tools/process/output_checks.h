// Checks made before any output is opened: OUT, the trace and the plot
// must not overwrite an input or each other, and must not name a directory.
#pragma once

#include <string>
#include <vector>

#include "tools/process/options.h"

namespace zvk_process {

// Throws InputError naming the clash.
void CheckOutputs(const std::vector<std::string>& inputs, const Options& options);

}  // namespace zvk_process
