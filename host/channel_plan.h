// Which stream channels play which role in a run, decided once from the
// stream's shape and the independent switch: what the loop feeds the
// module, what OUT holds, what the trace measures and what the summary and
// the roles line say.
#pragma once

#include <string>
#include <vector>

namespace zvk_host {

struct ChannelPlan {
  int streamChannels = 1;
  // OUT's channels: the stream's, or 1 with --primary/--reference, where OUT
  // holds the processed primary alone (output channel 1).
  int outputChannels = 1;
  bool paired = false;                   // --primary/--reference
  bool independent = false;              // two channels, each processed against silence
  int primary = 0;                       // the stream channel the trace takes as the primary
  int reference = -1;                    // -1: the engine sees a silent reference
  bool companion = false;                // the primary is the companion engine's channel
  std::string mode;                      // "mono", "linked (...)", "independent (...)"
  std::vector<std::string> inputLabels;  // the summary's label of each stream channel
  std::string rolesLine;                 // the first line of a two-channel run; empty for mono
};

// `independent` is the switch as the settings leave it; it only matters for
// two channels.
ChannelPlan PlanChannels(int channels, bool paired, bool independent);

}  // namespace zvk_host
