/*
 * Looks up a CLAP extension by its id string, walking a constant table; an unknown or null id
 * gives null. The gui and timer rows exist only with ZVK_CLAP_GUI defined, because gui.cc defines
 * the structs they point to.
 */
#include "plugins/clap/extensions.h"

#include <cstring>

namespace zvk_clap {

namespace {

struct ExtensionEntry {
  const char* id;
  const void* extension;
};

// A new extension is one more row.
const ExtensionEntry kExtensions[] = {
    {CLAP_EXT_PARAMS, &kParamsExtension}, {CLAP_EXT_AUDIO_PORTS, &kAudioPortsExtension},
    {CLAP_EXT_STATE, &kStateExtension},
#ifdef ZVK_CLAP_GUI
    {CLAP_EXT_GUI, &kGuiExtension},       {CLAP_EXT_TIMER_SUPPORT, &kTimerSupportExtension},
#endif
};

}  // namespace

const void* Extension(const char* id) {
  if (id == nullptr) return nullptr;
  for (const ExtensionEntry& entry : kExtensions) {
    if (std::strcmp(id, entry.id) == 0) return entry.extension;
  }
  return nullptr;
}

}  // namespace zvk_clap
