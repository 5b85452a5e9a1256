// Command line of zvk-live.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/peak_limiter.h"
#include "tools/live/control_queue.h"

namespace zvk_live {

enum class Command { Run, Calibrate, Status, ListParams, Help, Version };

struct LiveOptions {
  Command command = Command::Run;
  std::string mic;     // --mic NAME: the reference source; empty for the default
  std::string output;  // --output NAME: where the processed sound goes; empty follows the default
  bool echoCancel = false;
  bool quiet = false;
  std::vector<ControlChange> controls;  // --set, in command-line order
  std::string preset;                   // --preset NAME, checked; empty for none
  // The final peak limiter; --no-limiter leaves it out.
  std::optional<zvk_host::LimiterSettings> limiter = zvk_host::LimiterSettings{};
  // --calibrate
  double seconds = 5.0;
  bool onsetGiven = false;
  double onsetDbfs = 0.0;          // --onset DBFS
  double onsetAboveRoomDb = 10.0;  // --onset-above DB
  bool save = true;                // --no-save prints the result only
};

// Throws zvk_host::InputError with a one-line message.
LiveOptions ParseLiveOptions(int argc, const char* const* argv);

const char* LiveUsageText();

}  // namespace zvk_live
