// zvk-process --demo DIR: synthesise the demo, process it as a file, and
// write input, output, trace and plot into DIR.
#pragma once

#include "tools/process/options.h"
#include "tools/process/process_job.h"

namespace zvk_process {

// Prints the run's summary and the files written. Throws InputError when
// DIR cannot be made or written, RunError otherwise.
void RunDemo(const Options& options);

}  // namespace zvk_process
