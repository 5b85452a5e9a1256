// Stream processing: de-interleaving, 64-frame engine blocks, the choice of
// primary and reference per channel mode, and the interleaved output.
#include <cstdint>

#include "adapter/corvel_lib.h"
#include "engine/pipeline.h"

namespace {

constexpr std::uint32_t kBlockFrames = 64;

}  // namespace

bool ZVKTechWrapperCorvel_Lib::DoProcess(float* input, std::uint32_t frameCount, float* output) {
  const std::uint32_t channels = channelCount;
  // Not initialised with any channel: nothing was processed, so say so.
  if (channels == 0) return false;
  const std::uint32_t n = frameCount;
  const std::uint32_t total = channels * n;  // 32-bit, as the host counts
  // A count whose sample total does not fit 32 bits would index past the
  // planar buffer sized from the wrapped total.
  if (n != 0 && total / n != channels) return false;
  const bool multi = channels >= 2;

  // Grows only when needed; the same frame count again allocates nothing.
  if (planarBuffer.size() != total) planarBuffer.resize(total);
  for (std::uint32_t i = 0; i < total; ++i) output[i] = 0.0f;

  float* planar = input;
  if (!planarInput || !multi) {
    planar = planarBuffer.data();
    for (std::uint32_t c = 0; c < channels; ++c) {
      for (std::uint32_t k = 0; k < n; ++k) planar[c * n + k] = input[k * channels + c];
    }
  }

  const bool linked = multi && !independentChannels;
  float* outputFrame = output;
  for (std::uint32_t remaining = n; remaining != 0;) {
    const std::uint32_t count = remaining >= kBlockFrames ? kBlockFrames : remaining;
    const std::uint32_t first = n - remaining;
    float* blockA = planar + first;
    float* blockB = multi ? planar + n + first : nullptr;

    if (linked) {
      // Channel 0 steers the processing of channel 1.
      if (referenceGain > 1.0) {
        const float gain = static_cast<float>(referenceGain);
        for (std::uint32_t k = 0; k < count; ++k) blockA[k] = blockA[k] * gain;
      }
      zvk::ProcessBlock(*workspace->core, blockB, blockA, workspace->scratch,
                        static_cast<std::int32_t>(count));
    } else {
      ProcessChannelBlock(blockA, count);
      if (multi && companion != nullptr) companion->ProcessChannelBlock(blockB, count);
    }

    for (std::uint32_t k = 0; k < count; ++k, outputFrame += channels) {
      if (!multi) {
        outputFrame[0] = blockA[k];
      } else if (linked) {
        for (std::uint32_t c = 0; c < channels; ++c) outputFrame[c] = blockB[k];
      } else {
        outputFrame[0] = blockA[k];
        outputFrame[1] = blockB[k];
      }
    }
    remaining -= count;
  }
  return true;
}

bool ZVKTechWrapperCorvel_Lib::ProcessChannelBlock(float* samples, std::uint32_t count) {
  // The silence block holds one engine block; longer runs are refused.
  if (samples == nullptr || count == 0 || count > kBlockFrames) return false;
  // The engine may write into its reference, so it is silenced every time.
  for (std::uint32_t k = 0; k < count; ++k) silenceBlock[k] = 0.0f;
  zvk::ProcessBlock(*workspace->core, samples, silenceBlock, workspace->scratch,
                    static_cast<std::int32_t>(count));
  return true;
}
