// The files of a batch run: what the command line and the lists name,
// directories walked for audio files, and where each output goes under
// the output directory.
#pragma once

#include <string>
#include <vector>

#include "tools/process/options.h"

namespace zvk_process {

struct BatchItem {
  std::string input;      // the file, or the primary of a pair
  std::string reference;  // the reference of a pair; empty for one file
  std::string output;     // under --out-dir
  std::string error;      // known before the run (a clash of outputs); empty when none
};

// Every input, in order: the arguments in turn (a directory's audio files
// sorted by path), then the list's lines; or, with --items, that file's
// lines as they are. Names that do not exist are kept, to fail as a single
// run would. Throws InputError when a list cannot be read or has a bad line.
std::vector<BatchItem> CollectBatchItems(const Options& options);

// What --plan prints and --items reads: one line per item,
// INPUT<tab>REFERENCE<tab>OUTPUT[<tab>ERROR], the reference empty for one
// file. A piece of a plan run with --items does what the whole run would do
// for those files, so that the pieces can go to different machines.
std::string PlanText(const std::vector<BatchItem>& items);

// Whether a directory walk takes `name`: an extension a format has, and
// not a hidden file (temporary files beside an output are hidden).
bool LooksLikeAudio(const std::string& name);

// `path` as it lies under the output directory: lexically normal, without
// its root and without leading "..", so that nothing is written outside.
std::string MirroredPath(const std::string& path);

// The output for `relative` under `outDir`, with the extension --type
// names instead of the input's when `type` is given.
std::string OutputPathFor(const std::string& outDir, const std::string& relative,
                          const std::string& type);

}  // namespace zvk_process
