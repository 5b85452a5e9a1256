// The extensions the plugins offer, each defined in its own file, and the
// lookup that hands them to the host.
#pragma once

#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>

namespace zvk_clap {

extern const clap_plugin_params_t kParamsExtension;
extern const clap_plugin_audio_ports_t kAudioPortsExtension;
extern const clap_plugin_state_t kStateExtension;
// With the editor only (gui.cc).
extern const clap_plugin_gui_t kGuiExtension;
extern const clap_plugin_timer_support_t kTimerSupportExtension;

// The extension `id` names, null for one the plugins do not have.
const void* Extension(const char* id);

}  // namespace zvk_clap
