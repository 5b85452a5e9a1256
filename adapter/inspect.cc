/*
 * Fills a snapshot from what the engine's last block left behind: the detector's scale, the band
 * gains and the curves still in the workspace's scratch area. The gain state is inferred from the
 * scale, and the applied band gains are rebuilt from the curve means. No lock is taken and a later
 * block can overwrite the scratch, so call it between Process calls, with the last call's frame
 * count.
 */
#include "adapter/inspect.h"

#include "adapter/corvel_lib.h"
#include "engine/engine_state.h"
#include "engine/multiband.h"
#include "engine/rate_record.h"
#include "engine/scratch_layout.h"
#include "engine/tables/band_scale.h"
#include "engine/tables/gain_state_tables.h"
#include "engine/tables/multiband_tables.h"

namespace {

// The gain state is not stored; the block's reference scale is its factor
// in referenceCut, or, while the reference machine holds state 8, the last
// factor times referenceDivisorInverse.
std::int32_t GainStateOf(const zvk::EngineCore& core) {
  float scale = core.detector.referenceScale;
  // Matches by exact equality; if two states shared a factor, the lower one would be returned.
  for (std::int32_t state = 0; state < zvk::kGainStateCount; ++state) {
    if (scale == zvk::referenceCut[state]) return state;
  }
  if (scale == core.referenceDivisorInverse * zvk::referenceCut[zvk::kHoldGainState]) {
    return zvk::kHoldGainState;
  }
  return -1;
}

float MeanOf(const float* values, std::uint32_t count) {
  // The sum is kept in double to limit rounding. A count of 0 would give not-a-number, so callers
  // pass at least 1.
  double sum = 0.0;
  for (std::uint32_t i = 0; i < count; ++i) sum += values[i];
  return static_cast<float>(sum / count);
}

}  // namespace

bool ZVKInspectEngine(IZVKTechWrapper* instance, bool companion, std::uint32_t lastFrameCount,
                      ZVKEngineSnapshot* snapshot) {
  const auto* technology = dynamic_cast<ZVKTechWrapperCorvel_Lib*>(instance);
  // An instance without a companion turns the pointer null here, and the next test refuses it.
  if (technology != nullptr && companion) technology = technology->InspectCompanion();
  if (technology == nullptr || snapshot == nullptr) return false;
  const zvk::EngineWorkspace* workspace = technology->InspectWorkspace();
  if (workspace == nullptr || workspace->core == nullptr) return false;
  const zvk::EngineCore& core = *workspace->core;

  *snapshot = {};
  snapshot->referenceScale = core.detector.referenceScale;
  snapshot->gainState = GainStateOf(core);
  if (core.rateRecord != nullptr) {
    for (int band = 0; band < zvk::kAdaptiveBands; ++band) {
      snapshot->bandGain[band] = core.rateRecord->multiband.bandGain[band];
    }
  }
  // The last block holds the frames left after whole 64-frame blocks; its
  // curves are where that block's scratch layout puts them.
  snapshot->curvesValid = lastFrameCount > 0 && core.enabled != 0 && core.rateRecord != nullptr &&
                          core.detector.block != nullptr;
  // The scratch area is not cleared when allocated, so it is read only once a block can have
  // written it.
  if (snapshot->curvesValid) {
    // 130 frames run as 64, 64 and 2, and 129 % 64 + 1 = 2; 128 frames give 64, not 0.
    const std::uint32_t n = (lastFrameCount - 1) % zvk::kMaxBlockFrames + 1;
    const zvk::ScratchLayout layout = zvk::ScratchLayoutFor(static_cast<std::int32_t>(n));
    snapshot->gainCurveMean = MeanOf(workspace->scratch + layout.gainCurve, n);
    snapshot->mixCurveMean = MeanOf(workspace->scratch + layout.mixCurve, n);
    const float mix = snapshot->mixCurveMean;
    const float gain = snapshot->gainCurveMean;
    for (int band = 0; band < zvk::kAdaptiveBands; ++band) {
      float adapted = snapshot->bandGain[band] * zvk::bandScale[band];
      if (band == zvk::kLiftedBand) adapted *= zvk::kLiftedBandFactor;
      // With offset plus adapted gain 0.5, mix 0.5 and gain 0.8 this is (0.25 + 1) x 0.8 = 1.
      // Being built from means, it need not equal the mean of the per-frame gains.
      snapshot->appliedBandGain[band] = ((zvk::bandOffset[band] + adapted) * mix + 1.0f) * gain;
    }
    snapshot->appliedBandGain[zvk::kAdaptiveBands] = core.extraBandEnabled != 0 ? gain : 0.0f;
  }
  return true;
}
