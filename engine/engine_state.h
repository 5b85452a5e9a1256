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

struct RateRecord;

// The workspace's scratch area as the record lays it out; the largest block
// uses 17 x 64 = 1088 of its floats (ScratchLayoutFor).
inline constexpr int kScratchFloats = 1152;
static_assert(kScratchFloats >= ScratchLayoutFor(kMaxBlockFrames).floats);
inline constexpr int kHistoryLength = 10;   // analyses the fluctuation looks back on
inline constexpr int kLagWeightCount = 28;  // entries 0..lagCount (at most 15) are read

// One input's analysis state: the smoothed RMS and correlation ratio, the
// last ten levels, their followed deviation and the fluctuation reading the
// gain-state machines take from it. The reference and the primary have one
// each.
struct AnalysisChannel {
  float rms;
  float ratio;
  float history[kHistoryLength];
  std::int32_t historyCount;
  float deviation;
  float fluctuation;
};

struct EngineCore {
  std::int32_t enabled;
  std::int32_t extraBandEnabled;
  std::int32_t limiterEnabled;
  float inputGain;
  float postGain;
  float bypassGain;
  RateRecord* rateRecord;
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
  AnalysisChannel referenceAnalysis;  // with analysisFilterState, the reference's
  AnalysisChannel primaryAnalysis;    // with primaryLevel, the primary's
  float primaryLevel;                 // the primary's last block level
  float lagWeight[kLagWeightCount];
  float referenceThreshold;  // the gain-state machines' hysteresis
  float primaryThreshold;
  std::int32_t analysisCounter;
  std::int32_t analysisPeriod;
};

struct EngineWorkspace {
  EngineCore* core;
  RateRecord* rateRecord;
  float scratch[kScratchFloats];
};

// Full reset: every control to its default and all analysis and filter
// state cleared; lagCount, the filter pointers and lagWeight are kept.
void ResetEngine(EngineCore& core);

// The stages of the core, each to the state a fresh set-up gives it: the
// reference analysis (its high-pass states and channel), the primary
// analysis (its channel and last level) and the reference low-pass. The
// full reset and the state check share them.
void ResetReferenceAnalysis(EngineCore& core);
void ResetPrimaryAnalysis(EngineCore& core);
void ResetReferenceFilter(EngineCore& core);

// User controls only, back to their defaults.
void ResetControls(EngineCore& core);

}  // namespace zvk
