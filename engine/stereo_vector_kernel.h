// The stereo vector kernel: the linked stereo engine's block with both
// channels' banks in AVX2 lanes, each channel's fourteen sections (seven
// bands, two stages) in two 8-lane registers. The scalar stereo kernel in
// stereo_pipeline.cc is the reference: the same bits for the same blocks.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"
#include "engine/stereo_channel.h"

namespace zvk {

// One block of an enabled, configured engine, as the scalar stereo kernel
// runs it. Only where the rate record's lane plan names the vector kernel
// fastest.
std::int32_t RunStereoVectorKernel(EngineCore& core, StereoChannel& second, float* left,
                                   float* right, float* reference, float* scratch, std::int32_t n);

}  // namespace zvk
