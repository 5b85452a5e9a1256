// How a Windows host sees an instance: an object whose first word points to
// a table of function pointers, called by position. The 64-bit Windows
// convention passes the object like a first argument. This header knows
// nothing of the module's classes on purpose.
#pragma once

#include <cstddef>
#include <cstdint>

struct TechInstance;

struct TechSlots {
  void* (*deleteInstance)(TechInstance*, std::uint32_t flags);  // 0
  bool (*isInitialized)(TechInstance*);                         // 1
  void (*setDeferredParameters)(TechInstance*, bool enable);    // 2
  void (*applyDeferredParameters)(TechInstance*);               // 3
  bool (*initialize)(TechInstance*, std::uint32_t sampleRate, std::uint32_t channelCount,
                     std::uint32_t streamInfo, bool restoreDefaults);  // 4
  bool (*setParameterData)(TechInstance*, std::uint32_t id, const std::uint8_t* data,
                           std::uint32_t size);                                             // 5
  bool (*setParameter)(TechInstance*, std::uint32_t id, std::int32_t value);                // 6
  bool (*getParameterData)(TechInstance*, std::uint32_t id, void* data, std::size_t size);  // 7
  bool (*getParameter)(TechInstance*, std::uint32_t id, std::int32_t* value);               // 8
  bool (*process)(TechInstance*, float* input, std::uint32_t frameCount, float* output);    // 9
  const std::uint8_t* (*getTechId)(TechInstance*);                                          // 10
};

struct TechInstance {
  const TechSlots* slots;
};

using CreateTechInstanceFn = TechInstance* (*)();
using DestroyTechInstanceFn = void (*)(TechInstance*);
