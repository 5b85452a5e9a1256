// The per-rate record: the filter bank, the multi-band state, the detector
// block and the lane plan, and the eight rate setups.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/engine_state.h"
#include "engine/filters.h"
#include "engine/lane_plan.h"
#include "engine/level_detector.h"

namespace zvk {

inline constexpr int kBandCount = 7;      // bands 0..6
inline constexpr int kAdaptiveBands = 6;  // bands 0..5 carry gains and envelopes
// Section states: two for each of bands 0..5 (band 5 uses one of its two at
// 8000 and 11025 Hz), one for band 6. Band j's states start at 2j.
inline constexpr int kSectionStateCount = 2 * kAdaptiveBands + 1;

// The multi-band section's recursive state: the sum envelope, the six band
// gains, the six band envelopes and both floats of every section state, one
// run of floats that the tiny-value flush walks and the state check reads,
// and the cursor of the short blocks' flush in turn.
struct MultibandState {
  float sumEnvelope;
  float bandGain[kAdaptiveBands];
  float bandEnvelope[kAdaptiveBands];
  BiquadState sectionState[kSectionStateCount];
  std::int32_t flushCursor;  // into kBandFlushOrder
};
inline constexpr int kMultibandFloats = 1 + 2 * kAdaptiveBands + 2 * kSectionStateCount;
static_assert(offsetof(MultibandState, flushCursor) == kMultibandFloats * sizeof(float),
              "the floats of MultibandState lie back to back");

// The floats of a multi-band state, as the flush and the state check see them.
inline float* StateFloats(MultibandState& state) { return &state.sumEnvelope; }
inline const float* StateFloats(const MultibandState& state) { return &state.sumEnvelope; }

// The order in which short blocks flush the floats of a multi-band state, as
// indices into StateFloats: the sum envelope, the band envelopes, the band
// gains, then each section state's s1 and s2.
inline constexpr auto kBandFlushOrder = [] {
  constexpr int sum = offsetof(MultibandState, sumEnvelope) / sizeof(float);
  constexpr int gains = offsetof(MultibandState, bandGain) / sizeof(float);
  constexpr int envelopes = offsetof(MultibandState, bandEnvelope) / sizeof(float);
  constexpr int sections = offsetof(MultibandState, sectionState) / sizeof(float);
  std::array<std::uint8_t, kMultibandFloats> order{};
  int k = 0;
  order[k++] = sum;
  for (int j = 0; j < kAdaptiveBands; ++j) order[k++] = envelopes + j;
  for (int j = 0; j < kAdaptiveBands; ++j) order[k++] = gains + j;
  for (int i = 0; i < 2 * kSectionStateCount; ++i) order[k++] = sections + i;
  return order;
}();

// Gains to 1, envelopes and section states to 0, the flush cursor to the
// start: the state the rate setup gives the section and the state check
// returns it to.
void ResetMultiband(MultibandState& state);

struct RateRecord {
  MultibandState multiband;
  BandFilter bands[kBandCount];
  float sumEnvRelease;
  float bandEnvRelease;
  float gainAdaptStep;
  DetectorBlock detectorBlock;
  LanePlan lanes;  // the vector kernel's, built with the bank
};

using SetupRateRoutine = void (*)(EngineCore& core, RateRecord& config);

void SetupRate8000(EngineCore& core, RateRecord& config);
void SetupRate11025(EngineCore& core, RateRecord& config);
void SetupRate16000(EngineCore& core, RateRecord& config);
void SetupRate22050(EngineCore& core, RateRecord& config);
void SetupRate24000(EngineCore& core, RateRecord& config);
void SetupRate32000(EngineCore& core, RateRecord& config);
void SetupRate44100(EngineCore& core, RateRecord& config);
void SetupRate48000(EngineCore& core, RateRecord& config);

void AssignBandTables8000(EngineCore& core, RateRecord& config);
void AssignBandTables11025(EngineCore& core, RateRecord& config);
void AssignBandTables16000(EngineCore& core, RateRecord& config);
void AssignBandTables22050(EngineCore& core, RateRecord& config);
void AssignBandTables24000(EngineCore& core, RateRecord& config);
void AssignBandTables32000(EngineCore& core, RateRecord& config);
void AssignBandTables44100(EngineCore& core, RateRecord& config);
void AssignBandTables48000(EngineCore& core, RateRecord& config);

}  // namespace zvk
