// The module's two exports, with C linkage and undecorated names.
#pragma once

#include "interface/tech_wrapper_interface.h"

#if defined(_WIN32)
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
