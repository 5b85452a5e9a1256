// Which stream channels play which role in a run, decided once from the
// stream's shape, the layout asked for a two-channel file and the
// independent switch: what the loop feeds the module, what OUT holds, what
// the trace measures and what the summary and the roles line say.
#pragma once

#include <string>
#include <vector>

#include "host/module_host.h"

namespace zvk_host {

// How a two-channel IN alone is read.
enum class FileLayout {
  Stereo,  // both channels the programme, levelled as one image against silence
  Linked,  // the module's two-channel layout: ch0 the reference, ch1 the primary
};

// The files of a run: IN alone (referenceChannels 0), or a primary and a
// reference file.
struct StreamShape {
  int programmeChannels = 1;  // IN's, or the primary file's
  int referenceChannels = 0;  // the reference file's
};

struct ChannelPlan {
  int streamChannels = 1;
  // OUT's channels: the stream's, or with a reference file the primary's
  // (the processed primary alone).
  int outputChannels = 1;
  bool paired = false;       // a primary and a reference file
  bool independent = false;  // two channels, each processed against silence
  // The stereo mode (ModuleHost::ProcessStereo) on `stereoChannels`; else
  // Process on the whole stream.
  bool stereo = false;
  StereoChannels stereoChannels;
  // The processed input channels, [programmeFirst, programmeFirst +
  // programmeCount), and the reference's, [reference, reference +
  // referenceCount), as the engine hears it (two folded to their mean).
  int programmeFirst = 0;
  int programmeCount = 1;
  int referenceCount = 0;
  // The module's output of a buffer has moduleOutputChannels; with one OUT
  // channel of two, OUT holds its channel outputFrom.
  int moduleOutputChannels = 1;
  int outputFrom = 0;
  int primary = 0;         // the stream channel the trace takes as the primary
  int reference = -1;      // -1: the engine sees a silent reference
  bool companion = false;  // the primary is the companion engine's channel
  // "mono", "linked (...)", "independent (...)", "stereo (...)": the
  // summary's stream line, the batch's per-file line and the report's roles.
  std::string mode;
  std::vector<std::string> inputLabels;  // the summary's label of each stream channel
  std::string rolesLine;                 // the first line of a run with roles; empty for mono
};

// The stream StreamSource gives for `shape`: IN as it is; a mono primary
// and a mono reference as the module's linked stream (the reference in
// channel 0, the primary in 1); otherwise the primary's channels first,
// then the reference's.
int StreamChannelsFor(StreamShape shape);

// `independent` is the switch as the settings leave it. Throws InputError
// for a shape the module cannot take or the switch with a stereo file pair.
ChannelPlan PlanChannels(StreamShape shape, FileLayout layout, bool independent);

}  // namespace zvk_host
