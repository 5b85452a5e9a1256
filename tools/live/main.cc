// zvk-live: playback that rises with the room's noise. See live_options.cc
// for the command line and docs/live.md for the whole story.
#include <cstdio>
#include <string>

#include "host/calibration.h"
#include "host/errors.h"
#include "host/parameter_table.h"
#include "interface/parameter_table.h"
#include "tools/live/control_socket.h"
#include "tools/live/controls.h"
#include "tools/live/live_options.h"
#include "tools/live/pipewire_client.h"
#include "zvk_version.h"

namespace {

using zvk_live::Command;
using zvk_live::LiveOptions;

// Measures the room, derives the level where the lift begins, and turns that into a reference
// gain. The result is printed before any saving, so it is still shown when the save fails.
int Calibrate(const LiveOptions& options) {
  std::fprintf(stderr, "zvk-live: listening to the room for %.1f s...\n", options.seconds);
  std::optional<double> room = zvk_live::MeasureRoom(options);
  // No value means fewer than 12000 samples (a quarter second at 48 kHz) were counted after the
  // settling time. Pure digital silence is not this case: it comes back as -200.
  if (!room) {
    throw zvk_host::RunError("the microphone delivered nothing (is a source connected?)");
  }
  // An explicit --onset wins and the measured room is then only printed. Otherwise a room at -52.0
  // dBFS with the default 10 dB gives an onset of -42.0 dBFS.
  double onset = options.onsetGiven ? options.onsetDbfs : *room + options.onsetAboveRoomDb;
  std::int32_t gain = zvk_host::ReferenceGainForOnset(onset);
  std::printf("room: %.1f dBFS RMS at the microphone\n", *room);
  std::printf("lift begins at: %.1f dBFS%s\n", onset,
              options.onsetGiven ? "" : " (the room + --onset-above)");
  std::printf("reference-gain-db=%d\n", gain);
  if (options.save) {
    std::string path = zvk_live::SettingsPath();
    if (path.empty()) throw zvk_host::RunError("no XDG_CONFIG_HOME or HOME to save to");
    zvk_live::SaveSetting(path, {ParamReferenceGainDb, gain});
    std::printf("saved to %s (used at the next start)\n", path.c_str());
  }
  return zvk_host::kExitOk;
}

// What an instance starts with, or a running one is sent: the preset (all
// its controls), the settings file (a calibrated gain outlives the preset),
// the command line's --set; later wins. Only --set without a preset goes
// to a running instance alone.
std::vector<zvk_live::ControlChange> ControlsToApply(const LiveOptions& options, bool running) {
  std::vector<zvk_live::ControlChange> controls;
  if (!options.preset.empty()) controls = zvk_live::PresetControls(options.preset);
  const std::string path = zvk_live::SettingsPath();
  // Having no settings path is no error here, unlike when saving a calibration: the saved controls
  // are just left out.
  if (!path.empty() && (!running || !options.preset.empty())) {
    std::vector<zvk_live::ControlChange> saved = zvk_live::LoadSettings(path);
    controls.insert(controls.end(), saved.begin(), saved.end());
  }
  controls.insert(controls.end(), options.controls.begin(), options.controls.end());
  return controls;
}

// --preset and --set on a running instance; false when none is running.
bool SendToRunning(const LiveOptions& options, int* status) {
  const std::string path = zvk_live::ControlSocketPath();
  // Builds "set NAME=V NAME=V"; the space before each item is what LiveRequests::Handle splits on.
  std::string request = "set";
  for (auto change : ControlsToApply(options, true)) {
    request += " " + zvk_live::FormatControl(change);
  }
  std::optional<std::string> reply = zvk_live::SendRequest(path, request);
  // No reply is taken as no running instance; status stays untouched and the caller starts one
  // itself.
  if (!reply) return false;
  std::printf("%s\n", reply->c_str());
  *status = reply->rfind("ok", 0) == 0 ? zvk_host::kExitOk : zvk_host::kExitBadInput;
  return true;
}

// Commands other than Run finish inside the switch. Run first offers its changes to a running
// instance and becomes the live process only if none answers.
int Run(const LiveOptions& options) {
  switch (options.command) {
    case Command::Help:
      std::fputs(zvk_live::LiveUsageText(), stdout);
      return zvk_host::kExitOk;
    case Command::Version:
      std::printf("zvk-live %s\n", ZVK_VERSION);
      return zvk_host::kExitOk;
    case Command::Status: {
      std::optional<std::string> reply =
          zvk_live::SendRequest(zvk_live::ControlSocketPath(), "status");
      if (!reply) throw zvk_host::RunError("no zvk-live is running");
      // Drops the 7 characters of "error: ", since main puts its own prefix before the message.
      if (reply->rfind("error:", 0) == 0) throw zvk_host::RunError(reply->substr(7));
      std::printf("%s\n", reply->c_str());
      return zvk_host::kExitOk;
    }
    case Command::Calibrate:
      return Calibrate(options);
    case Command::ListParams:
      std::fputs(zvk_host::ParameterListText(kEngineParameterCount).c_str(), stdout);
      return zvk_host::kExitOk;
    case Command::Run:
      break;
  }
  int status = 0;
  const bool changes = !options.controls.empty() || !options.preset.empty();
  // Without --set or --preset there is nothing to send, so the socket is not tried and RunLive's
  // instance lock decides whether a second start may go on.
  if (changes && SendToRunning(options, &status)) return status;
  // The list is built again because a fresh instance also takes the saved settings when no preset
  // is given.
  return zvk_live::RunLive(options, ControlsToApply(options, false));
}

}  // namespace

// Errors travel up as exceptions and become exit codes only here: InputError gives kExitBadInput,
// other standard exceptions kExitFailure.
int main(int argc, char** argv) {
  try {
    return Run(zvk_live::ParseLiveOptions(argc, argv));
  } catch (const zvk_host::InputError& error) {
    std::fprintf(stderr, "zvk-live: %s\n", error.what());
    return zvk_host::kExitBadInput;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zvk-live: %s\n", error.what());
    return zvk_host::kExitFailure;
  }
}
