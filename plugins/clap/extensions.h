// The extensions the plugins offer, each defined in its own file, and the
// lookup that hands them to the host.
#pragma once

#include <clap/ext/audio-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>

namespace zvk_clap {

extern const clap_plugin_params_t kParamsExtension;
extern const clap_plugin_audio_ports_t kAudioPortsExtension;
extern const clap_plugin_state_t kStateExtension;

// The extension `id` names, null for one the plugins do not have.
const void* Extension(const char* id);

}  // namespace zvk_clap
