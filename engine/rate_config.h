// Per-rate configuration: the record that holds the filter bank, the
// multi-band state and the detector block, and the eight rate setups.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"
#include "engine/filters.h"
#include "engine/level_detector.h"

namespace zvk {

inline constexpr int kBandCount = 7;       // bands 0..6
inline constexpr int kAdaptiveBands = 6;   // bands 0..5 carry gains and envelopes
inline constexpr int kBandFlushCount = 39;

struct RateConfig {
  float sumEnvelope;
  float bandGain[kAdaptiveBands];
  float bandEnvelope[kAdaptiveBands];
  BiquadState sectionState[13];  // 26 floats; band j starts at float 4j, band 6 at 24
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

// Resets the multi-band state of core.rateConfig and builds its flush list.
void ConfigureBands(EngineCore& core);

}  // namespace zvk
