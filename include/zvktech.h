/* The zvktech module for C and C++ hosts: the two exports, the instance's
 * operations in the order of its virtual table, and the parameter ids.
 *
 *   IZVKTechWrapper* tech = ZVKCreateTechInstance();
 *   tech->vtbl->Initialize(tech, 48000, 2, 1, true);
 *   tech->vtbl->SetParameter(tech, ZVKParamSensitivityPercent, 60);
 *   tech->vtbl->Process(tech, interleaved, frames, output);
 *   ZVKDestroyTechInstance(tech);
 *
 * Link with -lzvktech (pkg-config zvktech, or CMake's find_package(zvktech)
 * and the target zvktech::zvktech). Every operation takes the instance as
 * its first argument; an instance's operations are serialised by its own
 * lock. Process takes frameCount interleaved frames of the channel count
 * given to Initialize and writes as many to output.
 */
#ifndef ZVKTECH_H
#define ZVKTECH_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct IZVKTechWrapper IZVKTechWrapper;

/* Slots 0 to 10 of the instance's table, in order. Slot 0 belongs to
 * ZVKDestroyTechInstance; a host does not call it. */
typedef struct IZVKTechWrapperVtbl {
  void* (*DeleteInstance)(IZVKTechWrapper* self, uint32_t flags);
  bool (*IsInitialized)(IZVKTechWrapper* self);
  void (*SetDeferredParameters)(IZVKTechWrapper* self, bool enable);
  void (*ApplyDeferredParameters)(IZVKTechWrapper* self);
  bool (*Initialize)(IZVKTechWrapper* self, uint32_t sampleRate, uint32_t channelCount,
                     uint32_t streamInfo, bool restoreDefaults);
  bool (*SetParameterData)(IZVKTechWrapper* self, uint32_t id, const uint8_t* data, uint32_t size);
  bool (*SetParameter)(IZVKTechWrapper* self, uint32_t id, int32_t value);
  bool (*GetParameterData)(IZVKTechWrapper* self, uint32_t id, void* data, size_t size);
  bool (*GetParameter)(IZVKTechWrapper* self, uint32_t id, int32_t* value);
  bool (*Process)(IZVKTechWrapper* self, float* input, uint32_t frameCount, float* output);
  const uint8_t* (*GetTechId)(IZVKTechWrapper* self);
} IZVKTechWrapperVtbl;

struct IZVKTechWrapper {
  const IZVKTechWrapperVtbl* vtbl;
};

/* Host parameter ids; values are 32-bit integers. */
enum ZVKParameterId {
  ZVKParamEngineEnable = 0,             /* switch, 1 */
  ZVKParamInputGainDb = 1,              /* dB, 0 dB at most, 0 */
  ZVKParamPostGainDb = 2,               /* dB, 0 dB at most, 0 */
  ZVKParamBypassGainDb = 3,             /* dB, 0 dB at most, 0 */
  ZVKParamExtraBandEnable = 4,          /* switch, 0 */
  ZVKParamLimiterEnable = 5,            /* switch, 1 */
  ZVKParamFixedMixPercent = 6,          /* percent, 100 */
  ZVKParamDetectorEnable = 7,           /* switch, 1 */
  ZVKParamSensitivityPercent = 8,       /* percent, 78 */
  ZVKParamCeilingPercent = 9,           /* percent, 88 */
  ZVKParamMixOffsetPercent = 10,        /* percent, 0 */
  ZVKParamReferenceGainDb = 11,         /* dB; above 24 dB a gain on the reference, 0 */
  ZVKParamReferenceAnalysisEnable = 12, /* switch, 1 */
  ZVKParamPrimaryAnalysisEnable = 13,   /* switch, 1 */
  ZVKParamReferenceDivisor = 14,        /* 1..100, 1 */
  ZVKParamPlanarInput = 15,             /* switch: input channel after channel; write-only */
  ZVKParamIndependentChannels = 16      /* switch: two channels processed apart; write-only */
};

/* A new, independent instance. Out of memory, construction throws a C++
 * exception (std::bad_alloc), which ends a C program. */
IZVKTechWrapper* ZVKCreateTechInstance(void);
/* Destroys an instance; null does nothing. */
void ZVKDestroyTechInstance(IZVKTechWrapper* instance);

#ifdef __cplusplus
}
#endif

#endif /* ZVKTECH_H */
