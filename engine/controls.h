// Engine controls: one setter (clamping, re-deriving) and one getter each.
// The host's setters return a status that is always 0. A switch the lane
// plan depends on is set only through its setter, which rebuilds the plan.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

namespace zvk {

std::int32_t SetEnabled(EngineCore& core, std::int32_t on);
std::int32_t GetEnabled(const EngineCore& core);
std::int32_t SetInputGain(EngineCore& core, float value);
float GetInputGain(const EngineCore& core);
std::int32_t SetPostGain(EngineCore& core, float value);
float GetPostGain(const EngineCore& core);
std::int32_t SetBypassGain(EngineCore& core, float value);
float GetBypassGain(const EngineCore& core);
std::int32_t SetExtraBandEnabled(EngineCore& core, std::int32_t on);
std::int32_t GetExtraBandEnabled(const EngineCore& core);
std::int32_t SetLimiterEnabled(EngineCore& core, std::int32_t on);
std::int32_t GetLimiterEnabled(const EngineCore& core);
std::int32_t SetFixedMix(EngineCore& core, float value);
float GetFixedMix(const EngineCore& core);
std::int32_t SetDetectorEnabled(EngineCore& core, std::int32_t on);
std::int32_t GetDetectorEnabled(const EngineCore& core);
std::int32_t SetSensitivity(EngineCore& core, float value);
float GetSensitivity(const EngineCore& core);
std::int32_t SetCeiling(EngineCore& core, float value);
float GetCeiling(const EngineCore& core);
std::int32_t SetMixOffset(EngineCore& core, float value);
float GetMixOffset(const EngineCore& core);
std::int32_t SetLevel(EngineCore& core, float value);
float GetLevel(const EngineCore& core);
std::int32_t SetReferenceAnalysisEnabled(EngineCore& core, std::int32_t on);
std::int32_t GetReferenceAnalysisEnabled(const EngineCore& core);
std::int32_t SetPrimaryAnalysisEnabled(EngineCore& core, std::int32_t on);
std::int32_t GetPrimaryAnalysisEnabled(const EngineCore& core);
// Not a host parameter: the reference low-pass, on after every reset.
void SetReferenceFilterEnabled(EngineCore& core, std::int32_t on);
std::int32_t GetReferenceFilterEnabled(const EngineCore& core);
std::int32_t SetReferenceDivisor(EngineCore& core, float value);
float GetReferenceDivisor(const EngineCore& core);

}  // namespace zvk
