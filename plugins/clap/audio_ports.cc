// The audio-ports extension: the description's ports, every one mono.
#include <clap/ext/audio-ports.h>

#include <cstdio>
#include <cstring>

#include "plugins/clap/extensions.h"
#include "plugins/clap/plugin.h"

namespace zvk_clap {

namespace {

// Both callbacks choose their list here, so the count and the index check agree. When no instance
// is found the span is empty: Count gives 0 and Get refuses each index.
std::span<const AudioPort> PortsOf(const clap_plugin_t* plugin, bool input) {
  const ClapPlugin* instance = ClapPlugin::Of(plugin);
  if (instance == nullptr) return {};
  return input ? instance->description().inputs : instance->description().outputs;
}

std::uint32_t Count(const clap_plugin_t* plugin, bool input) {
  return static_cast<std::uint32_t>(PortsOf(plugin, input).size());
}

bool Get(const clap_plugin_t* plugin, std::uint32_t index, bool input,
         clap_audio_port_info_t* info) {
  const std::span<const AudioPort> ports = PortsOf(plugin, input);
  // Must precede ports[index], which a span does not bounds-check; with two ports, index 2 is
  // refused and info stays untouched.
  if (index >= ports.size() || info == nullptr) return false;
  const AudioPort& port = ports[index];
  std::memset(info, 0, sizeof *info);
  info->id = port.id;
  // Cuts a long name to fit, terminator included; "%s" keeps percent signs literal.
  std::snprintf(info->name, sizeof info->name, "%s", port.name);
  info->flags = port.flags;
  info->channel_count = port.channels;
  info->port_type = port.type;
  info->in_place_pair = port.inPlacePair;
  return true;
}

}  // namespace

// Filled by position: count first, then get.
const clap_plugin_audio_ports_t kAudioPortsExtension = {Count, Get};

}  // namespace zvk_clap
