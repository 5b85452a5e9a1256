/* The module's entry for JavaScript: plain functions over the two exports
 * and the instance's slots, as any C host calls them (include/zvktech.h).
 * JavaScript cannot call through a table of function pointers, so each
 * slot a host needs gets a function here; none adds behaviour of its own.
 *
 * Buffers live in the module's memory: zvk_alloc gives JavaScript a block
 * to fill through a typed array, zvk_release returns it. The memory never
 * grows, so such a view stays valid for the life of the module. */
#include <stdlib.h>

#include "include/zvktech.h"

#define ZVK_WASM_EXPORT __attribute__((used, visibility("default")))

ZVK_WASM_EXPORT IZVKTechWrapper* zvk_create(void) { return ZVKCreateTechInstance(); }

ZVK_WASM_EXPORT void zvk_destroy(IZVKTechWrapper* tech) { ZVKDestroyTechInstance(tech); }

ZVK_WASM_EXPORT bool zvk_is_initialized(IZVKTechWrapper* tech) {
  return tech->vtbl->IsInitialized(tech);
}

ZVK_WASM_EXPORT void zvk_set_deferred_parameters(IZVKTechWrapper* tech, bool enable) {
  tech->vtbl->SetDeferredParameters(tech, enable);
}

ZVK_WASM_EXPORT void zvk_apply_deferred_parameters(IZVKTechWrapper* tech) {
  tech->vtbl->ApplyDeferredParameters(tech);
}

ZVK_WASM_EXPORT bool zvk_initialize(IZVKTechWrapper* tech, uint32_t sampleRate,
                                    uint32_t channelCount, uint32_t streamInfo,
                                    bool restoreDefaults) {
  return tech->vtbl->Initialize(tech, sampleRate, channelCount, streamInfo, restoreDefaults);
}

ZVK_WASM_EXPORT bool zvk_set_parameter(IZVKTechWrapper* tech, uint32_t id, int32_t value) {
  return tech->vtbl->SetParameter(tech, id, value);
}

/* The value read back, or `absent` when the module refuses the id. */
ZVK_WASM_EXPORT int32_t zvk_get_parameter(IZVKTechWrapper* tech, uint32_t id, int32_t absent) {
  int32_t value = 0;
  return tech->vtbl->GetParameter(tech, id, &value) ? value : absent;
}

ZVK_WASM_EXPORT bool zvk_process(IZVKTechWrapper* tech, float* input, uint32_t frameCount,
                                 float* output) {
  return tech->vtbl->Process(tech, input, frameCount, output);
}

/* The 16 bytes of the technology's identifier. */
ZVK_WASM_EXPORT const uint8_t* zvk_tech_id(IZVKTechWrapper* tech) {
  return tech->vtbl->GetTechId(tech);
}

ZVK_WASM_EXPORT void* zvk_alloc(size_t bytes) { return malloc(bytes); }

ZVK_WASM_EXPORT void zvk_release(void* block) { free(block); }
