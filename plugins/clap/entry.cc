// The one symbol a .clap file exports. Compiled once per file, with
// ZVK_CLAP_PLUGIN naming the file's plugin description. Nothing here or
// anywhere in the plugins holds state between instances: the entry and the
// factory are constants, and every instance keeps its own.
#include <clap/entry.h>

#include <cstring>

#include "plugins/clap/factory.h"
#include "plugins/clap/plugin_description.h"

#ifndef ZVK_CLAP_PLUGIN
#error "the build names the file's plugin in ZVK_CLAP_PLUGIN"
#endif

namespace zvk_clap {

const PluginDescription& ThisPlugin() { return ZVK_CLAP_PLUGIN; }

namespace {

bool Init(const char*) { return true; }

void Deinit() {}

const void* GetFactory(const char* id) {
  return id != nullptr && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kPluginFactory : nullptr;
}

}  // namespace

}  // namespace zvk_clap

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION, zvk_clap::Init, zvk_clap::Deinit, zvk_clap::GetFactory};
