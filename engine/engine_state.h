// The engine's records: the workspace an instance allocates once, and the
// core with every control, the detector settings, the analysis state and
// the gain-state machine. Field order is part of the design.
#pragma once

#include <cstdint>

#include "engine/engine_constants.h"
#include "engine/filters.h"
#include "engine/level_detector.h"
#include "engine/scratch_layout.h"

namespace zvk {

struct RateConfig;

// The workspace's scratch area as the record lays it out; the largest block
// uses 17 x 64 = 1088 of its floats (ScratchLayoutFor).
inline constexpr int kScratchFloats = 1152;
static_assert(kScratchFloats >= ScratchLayoutFor(kMaxBlockFrames).floats);
inline constexpr int kHistoryLength = 10;   // analyses the fluctuation looks back on
inline constexpr int kLagWeightCount = 28;  // entries 0..lagCount (at most 15) are read

struct EngineCore {
  std::int32_t enabled;
  std::int32_t extraBandEnabled;
  std::int32_t limiterEnabled;
  float inputGain;
  float postGain;
  float bypassGain;
  RateConfig* rateConfig;
  LevelDetector detector;
  std::int32_t referenceAnalysisEnabled;
  std::int32_t primaryAnalysisEnabled;
  std::int32_t referenceFilterEnabled;
  std::int32_t lagCount;
  const float* analysisFilter;   // two sections, 10 floats
  const float* referenceFilter;  // one section, 5 floats
  BiquadState analysisFilterState[2];
  BiquadState referenceFilterState;
  float referenceDivisor;
  float referenceDivisorInverse;
  float referenceRatio;
  float referenceRms;
  float primaryRatio;
  float primaryRms;
  float referenceHistory[kHistoryLength];
  float primaryHistory[kHistoryLength];
  float lagWeight[kLagWeightCount];
  std::int32_t referenceHistoryCount;
  std::int32_t primaryHistoryCount;
  float referenceDeviation;
  float primaryDeviation;
  float referenceThreshold;
  float primaryThreshold;
  float referenceFluctuation;
  float primaryFluctuation;
  float primaryLevel;
  std::int32_t analysisCounter;
  std::int32_t analysisPeriod;
};

struct EngineWorkspace {
  EngineCore* core;
  RateConfig* rateConfig;
  float scratch[kScratchFloats];
};

// Full reset: every control to its default and all analysis and filter
// state cleared; lagCount, the filter pointers and lagWeight are kept.
void ResetEngine(EngineCore& core);

// User controls only, back to their defaults.
void ResetControls(EngineCore& core);

}  // namespace zvk
