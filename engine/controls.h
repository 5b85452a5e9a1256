// Engine controls: one setter (clamping, re-deriving) and one getter each.
// The host's setters report nothing: every value is taken. A switch the lane
// plan depends on is set only through its setter, which rebuilds the plan.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

namespace zvk {

void SetEnabled(EngineCore& core, std::int32_t on);
std::int32_t GetEnabled(const EngineCore& core);
void SetInputGain(EngineCore& core, float value);
float GetInputGain(const EngineCore& core);
void SetPostGain(EngineCore& core, float value);
float GetPostGain(const EngineCore& core);
void SetBypassGain(EngineCore& core, float value);
float GetBypassGain(const EngineCore& core);
void SetExtraBandEnabled(EngineCore& core, std::int32_t on);
std::int32_t GetExtraBandEnabled(const EngineCore& core);
void SetLimiterEnabled(EngineCore& core, std::int32_t on);
std::int32_t GetLimiterEnabled(const EngineCore& core);
void SetFixedMix(EngineCore& core, float value);
float GetFixedMix(const EngineCore& core);
void SetDetectorEnabled(EngineCore& core, std::int32_t on);
std::int32_t GetDetectorEnabled(const EngineCore& core);
void SetSensitivity(EngineCore& core, float value);
float GetSensitivity(const EngineCore& core);
void SetCeiling(EngineCore& core, float value);
float GetCeiling(const EngineCore& core);
void SetMixOffset(EngineCore& core, float value);
float GetMixOffset(const EngineCore& core);
void SetLevel(EngineCore& core, float value);
float GetLevel(const EngineCore& core);
void SetReferenceAnalysisEnabled(EngineCore& core, std::int32_t on);
std::int32_t GetReferenceAnalysisEnabled(const EngineCore& core);
void SetPrimaryAnalysisEnabled(EngineCore& core, std::int32_t on);
std::int32_t GetPrimaryAnalysisEnabled(const EngineCore& core);
// Not a host parameter: the reference low-pass, on after every reset.
void SetReferenceFilterEnabled(EngineCore& core, std::int32_t on);
std::int32_t GetReferenceFilterEnabled(const EngineCore& core);
void SetReferenceDivisor(EngineCore& core, float value);
float GetReferenceDivisor(const EngineCore& core);

}  // namespace zvk
