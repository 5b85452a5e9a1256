// The options of a batch run (--out-dir and what goes with it), parsed
// beside the single-run options that apply to every file of the batch.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/process/options.h"

namespace zvk_process {

// Whether `name` is a batch option: true when it takes a value, false for
// a switch, nothing when it is no batch option.
std::optional<bool> BatchOptionTakesValue(const std::string& name);

// Records one batch option. Throws InputError for a bad value.
void ApplyBatchOption(const std::string& name, const std::string& value, Options& options);

// With --out-dir: the positional arguments are the inputs; checks that the
// options make sense for many files and sets command to Batch. Without
// --out-dir a batch option is an error. Throws InputError.
void CheckBatchOptions(Options& options, const std::vector<std::string>& positional);

// The number of files run at once: -j, else the cores the system reports.
unsigned BatchJobCount(const Options& options);

}  // namespace zvk_process
