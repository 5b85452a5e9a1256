// Rate setup: points the filter bank, the multi-band section and the level
// detector at the constants of one rate and resets their state. Nothing is
// designed here; every coefficient is a constant of engine/tables.
#include "engine/rate_config.h"

#include <cstddef>

#include "engine/clamp_setting.h"
#include "engine/tables/rate_tables.h"

namespace zvk {
namespace {

// core.rateConfig is set first because ConfigureBands works through it. The bands keep pointers
// into config, to its input slot and section states, so the record has to stay at its address
// while they are in use.
void AssignBandTablesFor(const RateTables& tables, EngineCore& core, RateConfig& config) {
  core.rateConfig = &config;
  for (int j = 0; j < kBandCount; ++j) {
    BandFilter& band = config.bands[j];
    band.source = &config.inputSlot;
    band.coefficients = BandTableOf(tables, j);
    band.state = &config.sectionState[2 * j];  // band 6 gets the last state
    band.sectionCount = BandSectionCount(tables, j);
  }
  config.sumEnvRelease = tables.sumEnvRelease;
  config.bandEnvRelease = tables.bandEnvRelease;
  config.gainAdaptStep = tables.gainAdaptStep;
  ConfigureBands(core);
  core.inputGain = ClampUnit(core.inputGain);
  core.postGain = ClampUnit(core.postGain);
  core.bypassGain = ClampUnit(core.bypassGain);
  // This plan is built before SetupRateFor assigns the analysis and reference filters, so
  // SetupRateFor builds it again at its end.
  BuildLanePlan(core);
}

void SetupRateFor(const RateTables& tables, void (*assignBandTables)(EngineCore&, RateConfig&),
                  EngineCore& core, RateConfig& config) {
  assignBandTables(core, config);

  detectorBlock& block = config.detectorBlock;
  // The pointer must be in place before ApplyDetectorSettings, which derives thresholds only for a
  // detector that has a block.
  core.detector.block = &block;
  block.slowPole = tables.slowPole;
  block.fastPole = tables.fastPole;
  block.smoothState1 = 0.0f;
  block.smoothState2 = 0.0f;
  // The gain-curve smoother starts at the fast pair's b, not 0, so that its
  // first output for a resting gain of 1 is a + b, close to 1, instead of a
  // ramp up from silence.
  block.smoothState3 = tables.fastPole[1];
  // Serves as fill position and then as the count, ending at 3; starting from 0 keeps a repeated
  // setup from appending to the old list.
  block.flushCount = 0;
  block.flushCursor = 0;
  block.flushList = block.flushTargets;
  block.flushTargets[block.flushCount++] = &block.smoothState1;
  block.flushTargets[block.flushCount++] = &block.smoothState2;
  block.flushTargets[block.flushCount++] = &block.smoothState3;

  // Source and target are the same record: the settings are clamped in place and the block's
  // thresholds and ceiling derived from them. The level comes late in that call and derives the
  // thresholds again from the fresh thresholdScale.
  ApplyDetectorSettings(core.detector, core.detector);

  core.lagCount = tables.lagCount;
  core.analysisFilter = tables.analysisFilter;
  core.referenceFilter = tables.referenceFilter;
  BuildLanePlan(core);
}

}  // namespace

void ConfigureBands(EngineCore& core) {
  RateConfig& config = *core.rateConfig;
  config.sumEnvelope = 0.0f;
  for (int j = 0; j < kAdaptiveBands; ++j) {
    config.bandGain[j] = 1.0f;
    config.bandEnvelope[j] = 0.0f;
  }
  for (BiquadState& state : config.sectionState) state = BiquadState{0.0f, 0.0f};

  // Restarting at 0 matters: a second call going on from 39 would write past flushTargets.
  config.flushCount = 0;
  config.flushList = config.flushTargets;
  config.flushCursor = 0;
  // The list does not follow memory order: entry 0 is the sum, 1..6 the envelopes, 7..12 the
  // gains, 13..38 the section states, s1 before s2.
  config.flushTargets[config.flushCount++] = &config.sumEnvelope;
  for (float& envelope : config.bandEnvelope) config.flushTargets[config.flushCount++] = &envelope;
  for (float& gain : config.bandGain) config.flushTargets[config.flushCount++] = &gain;
  for (BiquadState& state : config.sectionState) {
    config.flushTargets[config.flushCount++] = &state.s1;
    config.flushTargets[config.flushCount++] = &state.s2;
  }
}

// Makes two routines per rate; the second hands the first on as a function pointer, so each setup
// assigns the bands of its own rate.
#define ZVK_RATE_SETUP(RATE)                                                 \
  void AssignBandTables##RATE(EngineCore& core, RateConfig& config) {        \
    AssignBandTablesFor(kRateTables##RATE, core, config);                    \
  }                                                                          \
  void SetupRate##RATE(EngineCore& core, RateConfig& config) {               \
    SetupRateFor(kRateTables##RATE, AssignBandTables##RATE, core, config);   \
  }

ZVK_RATE_SETUP(8000)
ZVK_RATE_SETUP(11025)
ZVK_RATE_SETUP(16000)
ZVK_RATE_SETUP(22050)
ZVK_RATE_SETUP(24000)
ZVK_RATE_SETUP(32000)
ZVK_RATE_SETUP(44100)
ZVK_RATE_SETUP(48000)

#undef ZVK_RATE_SETUP

static_assert(kBandFlushCount == 39);
// These checks pin the state as one run of floats: the sum at 0, gains from 1, envelopes from 7,
// section states from 13 to 38. The pointer MultibandState returns is indexed on that layout.
static_assert(sizeof(BiquadState) == 2 * sizeof(float));
static_assert(offsetof(RateConfig, sumEnvelope) == 0);
static_assert(offsetof(RateConfig, bandGain) == sizeof(float));
static_assert(offsetof(RateConfig, bandEnvelope) == (1 + kAdaptiveBands) * sizeof(float));
static_assert(offsetof(RateConfig, sectionState) == (1 + 2 * kAdaptiveBands) * sizeof(float));
static_assert(offsetof(RateConfig, bands) >= kBandFlushCount * sizeof(float));

float* MultibandState(RateConfig& rc) { return &rc.sumEnvelope; }
const float* MultibandState(const RateConfig& rc) { return &rc.sumEnvelope; }

}  // namespace zvk
