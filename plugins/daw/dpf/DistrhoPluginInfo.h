// What the DISTRHO Plugin Framework needs to know at compile time about
// one DAW plugin. The build compiles every format once per plugin, with
// ZVK_DAW_SIDECHAIN 1 for the sidechain plugin and 0 for the mono one.
#pragma once

#ifndef ZVK_DAW_SIDECHAIN
#error "the build defines ZVK_DAW_SIDECHAIN"
#endif

#define DISTRHO_PLUGIN_BRAND "ZVK tech"
#if ZVK_DAW_SIDECHAIN
#define DISTRHO_PLUGIN_NAME "ZVK tech leveller (sidechain)"
#define DISTRHO_PLUGIN_URI "urn:zvktech:daw:sidechain"
#define DISTRHO_PLUGIN_CLAP_ID "com.zvktech.leveller.sidechain"
#define DISTRHO_PLUGIN_NUM_INPUTS 2
#else
#define DISTRHO_PLUGIN_NAME "ZVK tech leveller (mono)"
#define DISTRHO_PLUGIN_URI "urn:zvktech:daw:mono"
#define DISTRHO_PLUGIN_CLAP_ID "com.zvktech.leveller.mono"
#define DISTRHO_PLUGIN_NUM_INPUTS 1
#endif
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "mono", "mixing"
#define DISTRHO_PLUGIN_NUM_OUTPUTS 1
#define DISTRHO_PLUGIN_HAS_UI 0
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_WANT_LATENCY 0
// The controls travel as one state text of their own (plugins/daw/daw_state.h).
#define DISTRHO_PLUGIN_WANT_STATE 1
#define DISTRHO_PLUGIN_WANT_FULL_STATE 1
#define DISTRHO_PLUGIN_WANT_PROGRAMS 0
