/*
 * Turns the batch options into fields of Options in two phases. The first sorts and records one
 * option at a time and judges only its own value, so the options may come in any order. The second
 * must run after the last option: it judges the combination, takes the positional arguments as
 * inputs and selects the batch command. Both phases throw InputError, with a message meant for the
 * user.
 */
#include "tools/process/batch_options.h"

#include <algorithm>
#include <thread>

#include "host/errors.h"
#include "host/output_format.h"
#include "tools/process/host_layer.h"

namespace zvk_process {
namespace {

// Far more than any machine's cores; a bound on the threads a typo starts.
constexpr unsigned kMaxJobs = 1024;

}  // namespace

std::optional<bool> BatchOptionTakesValue(const std::string& name) {
  if (name == "--out-dir" || name == "--from" || name == "--items" || name == "--report" ||
      name == "-j" || name == "--jobs") {
    return true;
  }
  if (name == "--overwrite" || name == "--plan") return false;
  return std::nullopt;
}

// A name that no branch knows is passed over without an error, so BatchOptionTakesValue has to
// sort the names first. For the switches `value` is ignored.
void ApplyBatchOption(const std::string& name, const std::string& value, Options& options) {
  if (name == "--out-dir") {
    if (value.empty()) throw InputError("--out-dir needs a directory");
    options.outDir = value;
  } else if (name == "--from") {
    if (value.empty()) throw InputError("--from needs a list file, or - for standard input");
    options.fromList = value;
  } else if (name == "--report") {
    // ReportFile::Write takes anything but json for CSV, so another extension has to be stopped
    // here.
    const std::string extension = ExtensionOf(value);
    if (value != "-" && extension != "csv" && extension != "json") {
      throw InputError(
          "--report needs a file ending in .csv or .json (or - for CSV on standard "
          "output), got '" +
          value + "'");
    }
    options.report = value;
  } else if (name == "-j" || name == "--jobs") {
    // The range starts at 1 because 0 in options.jobs means that -j was not given;
    // CheckBatchOptions and BatchJobCount both read it so.
    auto jobs = ParseInteger(value, 1, kMaxJobs);
    if (!jobs) {
      throw InputError(name + " needs a whole number of files from 1 to " +
                       std::to_string(kMaxJobs) + ", got '" + value + "'");
    }
    options.jobs = static_cast<unsigned>(*jobs);
  } else if (name == "--items") {
    if (value.empty()) throw InputError("--items needs a file, or - for standard input");
    options.itemsList = value;
  } else if (name == "--overwrite") {
    options.overwrite = true;
  } else if (name == "--plan") {
    options.plan = true;
  }
}

void CheckBatchOptions(Options& options, const std::vector<std::string>& positional) {
  // Without --out-dir the command is left as it was, and a stray batch option is refused rather
  // than ignored.
  if (options.outDir.empty()) {
    if (!options.fromList.empty() || !options.itemsList.empty() || !options.report.empty() ||
        options.jobs != 0 || options.overwrite || options.plan) {
      throw InputError("--from, --items, --plan, --report, -j and --overwrite need --out-dir");
    }
    return;
  }
  if (!options.primary.empty() || !options.reference.empty()) {
    throw InputError("with --out-dir, pairs come from --from LIST as PRIMARY<tab>REFERENCE lines");
  }
  // One trace or plot file cannot hold many runs.
  if (!options.trace.empty())
    throw InputError("--trace names one file; it does not apply to --out-dir");
  if (!options.plot.empty())
    throw InputError("--plot names one file; it does not apply to --out-dir");
  if (std::find(positional.begin(), positional.end(), "-") != positional.end()) {
    throw InputError(
        "with --out-dir an input needs a name; give a list on standard input with "
        "--from -");
  }
  // An items list already pairs each input with its output, so it excludes the other sources of
  // inputs.
  if (!options.itemsList.empty()) {
    if (!positional.empty() || !options.fromList.empty()) {
      throw InputError("--items names every input and output; give no IN and no --from");
    }
    if (options.itemsList == "-" && options.plan) {
      throw InputError("--plan of --items - would only repeat it");
    }
  } else if (positional.empty() && options.fromList.empty()) {
    throw InputError("--out-dir needs inputs: files, directories or --from LIST");
  }
  if (options.fromList == "-" && options.itemsList == "-") {
    throw InputError("standard input (-) can be read only once");
  }
  options.inputs = positional;
  options.command = Command::Batch;
}

unsigned BatchJobCount(const Options& options) {
  if (options.jobs != 0) return options.jobs;
  // hardware_concurrency() may return 0 when the count is unknown; the run still needs one worker.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace zvk_process
