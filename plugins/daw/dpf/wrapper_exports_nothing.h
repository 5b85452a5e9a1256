// Included ahead of everything in the framework's CLAP wrapper: its entry is
// renamed there and exported by dpf/clap_entry.cc around it, so nothing the
// wrapper marks for export may leave the plugin (on Windows such a mark
// exports the symbol whatever the module-definition file lists).
#pragma once

#include "src/DistrhoDefines.h"

#undef DISTRHO_PLUGIN_EXPORT
#define DISTRHO_PLUGIN_EXPORT extern "C"
// The CLAP headers' own mark, on the declaration of the (renamed) entry.
#define CLAP_EXPORT
