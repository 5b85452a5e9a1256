// Rate setup: points the filter bank, the multi-band section and the level
// detector at the constants of one rate and resets their state. Nothing is
// designed here; every coefficient is a constant of engine/tables.
#include "engine/rate_record.h"

#include "engine/clamp_setting.h"
#include "engine/tables/rate_tables.h"

namespace zvk {
namespace {

// Links the record into core before anything else, because BuildLanePlan is handed core alone and
// has to reach the bands through it.
void AssignBandTablesFor(const RateTables& tables, EngineCore& core, RateRecord& config) {
  core.rateRecord = &config;
  for (int j = 0; j < kBandCount; ++j) {
    config.bands[j] = BandFilter{BandSectionsOf(tables, j), BandSectionCount(tables, j)};
  }
  config.sumEnvRelease = tables.sumEnvRelease;
  config.bandEnvRelease = tables.bandEnvRelease;
  config.gainAdaptStep = tables.gainAdaptStep;
  ResetMultiband(config.multiband);
  // The three gains outlive a rate change: they pass through ClampUnit again but are not reset,
  // unlike the multi-band state above.
  core.inputGain = ClampUnit(core.inputGain);
  core.postGain = ClampUnit(core.postGain);
  core.bypassGain = ClampUnit(core.bypassGain);
  BuildLanePlan(core);
}

void SetupRateFor(const RateTables& tables, void (*assignBandTables)(EngineCore&, RateRecord&),
                  EngineCore& core, RateRecord& config) {
  assignBandTables(core, config);

  DetectorBlock& block = config.detectorBlock;
  core.detector.block = &block;
  block.slowPole = tables.slowPole;
  block.fastPole = tables.fastPole;
  // Both poles are set before this reset because it takes the new rate's fastPole.
  ResetDetectorState(block.state, block.fastPole);
  block.state.flushCursor = 0;

  // The detector is both arguments, so no new settings enter here; its block must already be
  // linked and reset.
  ApplyDetectorSettings(core.detector, core.detector);

  core.lagCount = tables.lagCount;
  core.analysisFilter = tables.analysisFilter;
  core.referenceFilter = tables.referenceFilter;
  // The plan built during the band assignment predates the detector poles and core's two filters,
  // so it is built again once they are in place.
  BuildLanePlan(core);
}

}  // namespace

void ResetMultiband(MultibandState& state) {
  state.sumEnvelope = 0.0f;
  for (int j = 0; j < kAdaptiveBands; ++j) {
    state.bandGain[j] = 1.0f;
    state.bandEnvelope[j] = 0.0f;
  }
  for (BiquadState& section : state.sectionState) section = BiquadState{0.0f, 0.0f};
  state.flushCursor = 0;
}

// Each use defines two functions from one table set: ZVK_RATE_SETUP(8000) yields
// AssignBandTables8000 and SetupRate8000, both reading kRateTables8000.
#define ZVK_RATE_SETUP(RATE)                                               \
  void AssignBandTables##RATE(EngineCore& core, RateRecord& config) {      \
    AssignBandTablesFor(kRateTables##RATE, core, config);                  \
  }                                                                        \
  void SetupRate##RATE(EngineCore& core, RateRecord& config) {             \
    SetupRateFor(kRateTables##RATE, AssignBandTables##RATE, core, config); \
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

}  // namespace zvk
