// The module's two exports, with C linkage and undecorated names.
#pragma once

#include "interface/tech_wrapper_interface.h"

// A library that links the module in and exports something else (the
// Windows plugins) compiles these with ZVK_EXPORT defined empty.
#if defined(ZVK_EXPORT)
#elif defined(_WIN32)
#define ZVK_EXPORT __declspec(dllexport)
#else
#define ZVK_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
// Creates an independent instance; construction failures pass on as exceptions.
ZVK_EXPORT IZVKTechWrapper* ZVKCreateTechInstance();
// Destroys an instance through slot 0; null does nothing.
ZVK_EXPORT void ZVKDestroyTechInstance(IZVKTechWrapper* instance);
}
