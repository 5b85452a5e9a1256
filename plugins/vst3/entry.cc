// The module's exports, as VST3 hosts look them up by name: the factory,
// and the load and unload calls of each system, which have nothing to do.
#include "plugins/vst3/factory.h"

#if defined(_WIN32)
#define ZVK_VST3_EXPORT extern "C" __declspec(dllexport)
#else
#define ZVK_VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

ZVK_VST3_EXPORT void* GetPluginFactory() { return zvk_vst3::Factory(); }

#if defined(_WIN32)
ZVK_VST3_EXPORT bool InitDll() { return true; }
ZVK_VST3_EXPORT bool ExitDll() { return true; }
#else
ZVK_VST3_EXPORT bool ModuleEntry(void*) { return true; }
ZVK_VST3_EXPORT bool ModuleExit() { return true; }
#endif
