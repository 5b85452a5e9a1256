// Per-rate configuration: the record that holds the filter bank, the
// multi-band state and the detector block, and the eight rate setups.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"
#include "engine/filters.h"
#include "engine/lane_plan.h"
#include "engine/level_detector.h"

namespace zvk {

inline constexpr int kBandCount = 7;       // bands 0..6
inline constexpr int kAdaptiveBands = 6;   // bands 0..5 carry gains and envelopes
// Section states: two for each of bands 0..5 (band 5 uses one of its two at
// 8000 and 11025 Hz), one for band 6. Band j's states start at 2j.
inline constexpr int kSectionStateCount = 2 * kAdaptiveBands + 1;
// The multi-band state: the sum envelope, the six band gains, the six band
// envelopes and both floats of every section state, one run of floats at the
// head of the record (checked in rate_config.cc). The flush list names each
// of them once.
inline constexpr int kBandFlushCount = 1 + 2 * kAdaptiveBands + 2 * kSectionStateCount;

struct RateConfig {
  float sumEnvelope;
  float bandGain[kAdaptiveBands];
  float bandEnvelope[kAdaptiveBands];
  BiquadState sectionState[kSectionStateCount];
  BandFilter bands[kBandCount];
  float sumEnvRelease;
  float bandEnvRelease;
  float gainAdaptStep;
  const float* inputSlot;
  float* flushTargets[kBandFlushCount];
  float** flushList;
  std::int32_t flushCursor;
  std::int32_t flushCount;
  struct detectorBlock detectorBlock;
  LanePlan lanes;  // the vector kernel's, built with the bank
};

using SetupRateRoutine = void (*)(EngineCore& core, RateConfig& config);

void SetupRate8000(EngineCore& core, RateConfig& config);
void SetupRate11025(EngineCore& core, RateConfig& config);
void SetupRate16000(EngineCore& core, RateConfig& config);
void SetupRate22050(EngineCore& core, RateConfig& config);
void SetupRate24000(EngineCore& core, RateConfig& config);
void SetupRate32000(EngineCore& core, RateConfig& config);
void SetupRate44100(EngineCore& core, RateConfig& config);
void SetupRate48000(EngineCore& core, RateConfig& config);

void AssignBandTables8000(EngineCore& core, RateConfig& config);
void AssignBandTables11025(EngineCore& core, RateConfig& config);
void AssignBandTables16000(EngineCore& core, RateConfig& config);
void AssignBandTables22050(EngineCore& core, RateConfig& config);
void AssignBandTables24000(EngineCore& core, RateConfig& config);
void AssignBandTables32000(EngineCore& core, RateConfig& config);
void AssignBandTables44100(EngineCore& core, RateConfig& config);
void AssignBandTables48000(EngineCore& core, RateConfig& config);

// The kBandFlushCount floats of the multi-band state, from the sum envelope
// on: what the flush list names and what the state check reads.
float* MultibandState(RateConfig& rc);
const float* MultibandState(const RateConfig& rc);

// Resets the multi-band state of core.rateConfig (gains to 1, envelopes
// and section states to 0) and builds its flush list.
void ConfigureBands(EngineCore& core);

}  // namespace zvk
