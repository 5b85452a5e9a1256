// The linked stereo engine: a stereo programme levelled as one image against
// one reference. Both channels run through the filter bank; the analysis,
// the gain state, the level detector and the band gains are one for the
// pair, computed from both channels (the louder one counts, stereo_link.h)
// and the one reference; the same gains go to both channels; the soft
// limiter runs on each channel with the removal of the louder one, so that
// both lose the same fraction. With both channels equal, each output
// channel is bit for bit what ProcessBlock gives that channel alone, on
// either kernel.
//
// The engine's records (EngineCore, its RateRecord, the workspace's scratch
// area) serve the first channel and the pair exactly as in mono; a
// StereoChannel adds the second channel. Set both up as a mono engine is
// set up, then ResetStereoChannel; from then on the controls, the rate
// setup and every reader of the records (meters of the curves and gains)
// work as in mono. An engine driven by ProcessStereoBlock should not also
// be driven by ProcessBlock without a new set-up: the second channel's
// banks would not have seen those blocks.
//
// A stereo reference is one reference: FoldReference gives the mean of its
// channels, so that a reference with equal channels is that channel.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"
#include "engine/lane_plan.h"
#include "engine/stereo_channel.h"

namespace zvk {

// left and right are processed in place; reference is only read; scratch
// holds ScratchLayoutFor(n).floats floats, as for ProcessBlock; 1 <= n <=
// kMaxBlockFrames. The input guard and the state check as in ProcessBlock,
// for both channels. Kernel::kVector runs the stereo vector kernel where
// the lane plan allows it.
std::int32_t ProcessStereoBlock(EngineCore& core, StereoChannel& second, float* left, float* right,
                                const float* reference, float* scratch, std::int32_t n,
                                Kernel kernel = Kernel::kScalar);

// ProcessStereoBlock for inputs whose every sample is already finite: the
// kernel and the state check without the input guard. The adapter checks
// each host sample once on its way in (and the reference after its gain).
std::int32_t ProcessCheckedStereoBlock(EngineCore& core, StereoChannel& second, float* left,
                                       float* right, const float* reference, float* scratch,
                                       std::int32_t n, Kernel kernel = Kernel::kScalar);

// The block kernel alone, for inputs known to be finite, and to measure.
std::int32_t ProcessStereoBlockKernel(EngineCore& core, StereoChannel& second, float* left,
                                      float* right, const float* reference, float* scratch,
                                      std::int32_t n, Kernel kernel = Kernel::kScalar);

// folded[i] = (first[i] + second[i]) * 0.5 in single precision, which is
// first[i] itself wherever the two are equal; folded may be either input.
void FoldReference(const float* first, const float* second, float* folded, std::int32_t n);

}  // namespace zvk
