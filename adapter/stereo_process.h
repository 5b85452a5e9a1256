// The linked stereo mode of an instance, for the project's own hosts (the
// plugins, the tools): a stereo programme levelled as one image against one
// reference. It is not exported from the shared library and no interface
// slot reaches it, so the module's specified layouts (mono, linked,
// independent, planar) and every answer of its slots stay as they are.
//
// The instance is created, initialised and set through the exports and the
// slots as usual: every parameter means what it means there (parameter 15
// and 16, the buffer layout and the companion, play no part here). Then
// ZVKProcessStereo takes the place of Process: under the instance lock it
// cuts the call into the same 64-frame engine blocks, applies the same
// input guard to every channel, the reference gain to the reference, and
// runs the linked stereo engine (engine/stereo_pipeline.h) on the vector
// kernel where the processor has it.
//
// With both programme channels equal, each output channel is exactly what
// Process gives: the mono stream's output with no reference, the linked
// stream's (that reference in channel 0) with one. A stereo reference is
// folded to the mean of its two channels first.
//
// An instance processes either through Process or through ZVKProcessStereo
// between two Initialize calls, not both: the second programme channel's
// state only follows stereo calls.
#pragma once

#include <cstdint>

#include "interface/tech_wrapper_interface.h"

struct ZVKStereoBuffers {
  // Left and right programme channels, frameCount samples each.
  const float* programme[2];
  // The reference: both null for none (a silent reference, as a mono
  // stream has), reference[0] alone for a mono one, both for a stereo one.
  const float* reference[2];
  // Left and right output, frameCount samples each. Any buffer may be any
  // other, input or output: each block is read in full before it is written.
  float* output[2];
};

// False when instance is not this module's, is not initialised, or a
// buffer the call needs is null (reference[1] without reference[0]);
// frameCount 0 does nothing and returns true.
bool ZVKProcessStereo(IZVKTechWrapper* instance, const ZVKStereoBuffers& buffers,
                      std::uint32_t frameCount);
