// The second programme channel of a linked stereo engine: what it needs
// beyond the engine's records, which serve the first channel and the pair.
// The first channel's bank states, the one set of band gains and envelopes,
// the sum envelope, the detector and the analyses stay where the mono
// engine keeps them (EngineCore and its RateRecord); this record adds the
// second channel's own filter-bank states, its block level's RMS and ratio,
// and the work area of its bands for one block.
#pragma once

#include <cstdint>

#include "engine/engine_constants.h"
#include "engine/engine_state.h"
#include "engine/rate_record.h"

namespace zvk {

// Regions of a block the second channel fills: its seven band outputs and
// its detection sum (before that, the detector's linked primary magnitude).
inline constexpr int kSecondChannelRegions = 8;

struct StereoChannel {
  // The second channel's section states and their flush cursor, flushed
  // and checked as the first channel's are; its gains, envelopes and sum
  // envelope are not used (the pair shares the first channel's).
  MultibandState bank;
  // The second channel's smoothed RMS and ratio for its block level; its
  // history and deviation are not used (the pair's linked level has one
  // history, in core.primaryAnalysis).
  AnalysisChannel analysis;
  float scratch[kSecondChannelRegions * kMaxBlockFrames];
};

// To the state a fresh set-up of the engine gives the first channel: run
// after every rate setup of the engine it belongs to.
void ResetStereoChannel(StereoChannel& second);

// The state check of ProcessStereoBlock: the pair's stages as one, so that
// where the mono engine would reset a stage, both channels' share of it
// starts afresh (the multi-band section with both banks, the primary
// analysis with both RMS and ratio), then the engine's own check.
void RecoverNonFiniteStereoState(EngineCore& core, StereoChannel& second);

}  // namespace zvk
