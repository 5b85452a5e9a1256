// The multi-band section of a linked stereo engine: both channels through
// their own filter banks, one set of band gains adapted from both (the sum
// envelope and every band envelope follow the louder channel, sample by
// sample), the same blended gains on both channels' bands, and the soft
// limiter on both mix-downs with the removal of the louder one.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"
#include "engine/stereo_channel.h"

namespace zvk {

// left and right are processed in place; scratch holds
// kMultibandScratchRegions * count floats for the first channel and the
// gains, second.scratch the second channel's bands.
void StereoMultibandSection(EngineCore& core, StereoChannel& second, float* left, float* right,
                            const float* mix, const float* gain, float* scratch,
                            std::int32_t count);

// AdaptBandGain with two band signals: the band envelope follows the louder
// of the two gained band samples. With first equal to second it is
// AdaptBandGain, bit for bit.
void AdaptLinkedBandGain(const float* first, const float* second, float* gain,
                         std::int32_t bandIndex, const float* referenceEnvelope, float& gainState,
                         float& envelopeState, float step, float release, std::int32_t count);

}  // namespace zvk
