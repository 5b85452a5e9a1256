// What a host learns of one CLAP plugin before it makes an instance: the
// descriptor and the audio ports. Each .clap file carries one plugin; its
// entry (entry.cc, compiled once per file) names which of these it is.
#pragma once

#include <clap/ext/audio-ports.h>
#include <clap/plugin.h>

#include <cstdint>
#include <span>

#include "plugins/plugin_variant.h"

namespace zvk_clap {

struct AudioPort {
  clap_id id;  // the id hosts keep in their routing
  const char* name;
  std::uint32_t flags;
  std::uint32_t channels;
  const char* type;  // CLAP_PORT_MONO and the like; null leaves it to the channel count
  clap_id inPlacePair;
};

struct PluginDescription {
  clap_plugin_descriptor_t descriptor;
  zvk_plugins::PluginVariant variant;
  std::span<const AudioPort> inputs;
  std::span<const AudioPort> outputs;
};

extern const PluginDescription kSidechainDescription;
extern const PluginDescription kMonoDescription;
extern const PluginDescription kStereoDescription;

// The plugin of this file (entry.cc).
const PluginDescription& ThisPlugin();

}  // namespace zvk_clap
