// Moving a host buffer's samples between interleaved frames and one block
// per channel. Plain copies: every sample keeps its bits. The buffers of one
// call never overlap.
#pragma once

#include <cstdint>

namespace zvk_adapter {

// planar[c * n + k] = interleaved[k * channels + c], for channels >= 1.
void Deinterleave(const float* interleaved, std::uint32_t channels, std::uint32_t n, float* planar);

// Two-channel frames: interleaved[2k] = channel0[k], interleaved[2k + 1] =
// channel1[k] (the same pointer twice copies one channel to both).
void Interleave2(const float* channel0, const float* channel1, std::uint32_t n, float* interleaved);

}  // namespace zvk_adapter
