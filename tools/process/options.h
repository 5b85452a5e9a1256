// Command line of zvk-process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/channel_plan.h"
#include "host/parameter_setting.h"
#include "host/peak_limiter.h"
#include "tools/process/host_layer.h"

namespace zvk_process {

using zvk_host::ParameterSetting;

enum class Command { Process, Batch, Demo, ListParams, Help, Version };

struct Options {
  Command command = Command::Process;
  std::string input;  // IN, or empty with --primary/--reference
  std::string primary;
  std::string reference;
  std::string output;       // OUT; "-" is standard output
  std::string type;         // --type NAME: OUT's format, empty to follow OUT's extension
  std::string compression;  // -C, --compression V: a coded OUT's bitrate, quality or level
  std::string trace;        // --trace FILE.csv, empty for none
  std::string plot;         // --plot FILE.png, empty for none
  std::string demoDir;      // --demo DIR
  std::vector<ParameterSetting> settings;  // in command-line order
  std::string preset;                      // --preset NAME, checked; empty for none
  bool calibrate = false;                  // --calibrate: reference-gain-db from the reference
  // --limiter, --limiter-ceiling: the final peak limiter over OUT.
  std::optional<zvk_host::LimiterSettings> limiter;
  std::uint32_t bufferFrames = zvk_host::kDefaultBufferFrames;
  bool floatOutput = false;
  bool independent = false;
  // --layout: how a two-channel IN alone is read; unset is stereo.
  std::optional<zvk_host::FileLayout> layout;
  bool pad = false;
  bool quiet = false;  // -q: errors only
  bool plots = true;   // --no-plots turns the demo's plots off
  // Batch mode (--out-dir): many inputs, each run as above.
  std::vector<std::string> inputs;  // IN...: files and directories
  std::string outDir;               // --out-dir DIR
  std::string fromList;             // --from LIST, "-" for standard input
  std::string itemsList;            // --items FILE: a --plan's lines, "-" for standard input
  std::string report;               // --report FILE.csv|FILE.json
  unsigned jobs = 0;                // -j N; 0 for the number of cores
  bool overwrite = false;           // --overwrite: redo outputs that exist
  bool plan = false;                // --plan: print the inputs and outputs, process nothing
};

// Parses argv[1..]. Throws InputError with a one-line message.
Options ParseOptions(int argc, const char* const* argv);

// Whether --independent or --set independent-channels leaves the switch on
// at the end of the list.
bool AsksIndependent(const Options& options);

const char* UsageText();

}  // namespace zvk_process
