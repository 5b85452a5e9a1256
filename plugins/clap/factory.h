// The plugin factory of a .clap file: its one plugin (ThisPlugin()).
#pragma once

#include <clap/plugin-factory.h>

namespace zvk_clap {

extern const clap_plugin_factory_t kPluginFactory;

}  // namespace zvk_clap
