#include "plugins/clap/factory.h"

#include <cstring>

#include "plugins/clap/plugin.h"

namespace zvk_clap {

namespace {

std::uint32_t PluginCount(const clap_plugin_factory_t*) { return 1; }

const clap_plugin_descriptor_t* PluginDescriptor(const clap_plugin_factory_t*,
                                                 std::uint32_t index) {
  return index == 0 ? &ThisPlugin().descriptor : nullptr;
}

// Null for any id but this file's plugin, and for a host of another CLAP.
const clap_plugin_t* CreatePlugin(const clap_plugin_factory_t*, const clap_host_t* host,
                                  const char* id) {
  const PluginDescription& plugin = ThisPlugin();
  if (host == nullptr || id == nullptr || std::strcmp(id, plugin.descriptor.id) != 0 ||
      !clap_version_is_compatible(host->clap_version)) {
    return nullptr;
  }
  return ClapPlugin::Create(plugin, host);
}

}  // namespace

const clap_plugin_factory_t kPluginFactory = {PluginCount, PluginDescriptor, CreatePlugin};

}  // namespace zvk_clap
