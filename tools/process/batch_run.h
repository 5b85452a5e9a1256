// A batch run: every input of the command line and the lists processed
// into the output directory by a pool of worker threads in this process,
// each file with its own module instance, as a single run would do it.
#pragma once

#include <string>
#include <vector>

#include "tools/process/batch_inputs.h"
#include "tools/process/batch_report.h"
#include "tools/process/options.h"

namespace zvk_process {

// Processes one input with `options` (the batch's single-run options) into
// item.output, or skips it when that output is complete (it exists and is
// not older than its inputs) unless options.overwrite. Never throws but
// Interrupted: a failure is the row's status and error. Safe to call on
// several threads at once; the notes of the run go into the row.
BatchRow ProcessBatchItem(const BatchItem& item, const Options& options);

// Removes what runs killed before their rename left beside the outputs:
// ".NAME.XXXXXX" next to each output NAME. Returns how many it removed.
std::size_t RemoveStaleTemporaries(const std::vector<BatchItem>& items);

// The whole batch with BatchJobCount(options) workers: progress on a
// terminal, a line per failure, the report, the summary as the last line.
// Returns the exit status: 0, 1 when some file failed, 128+N when stopped
// by signal N. Throws InputError before anything runs (a bad list, an
// output directory that cannot be made).
int RunBatch(const Options& options);

}  // namespace zvk_process
