// Stream processing: de-interleaving, 64-frame engine blocks, the choice of
// primary and reference per channel mode, and the interleaved output.
//
// The input is read in full before the first output sample is written, so
// the host may hand the same buffer, or overlapping ones, as input and output.
#include <cstdint>
#include <cstring>

#include "adapter/corvel_lib.h"
#include "adapter/interleave.h"
#include "engine/engine_constants.h"
#include "engine/input_guard.h"
#include "engine/pipeline.h"

namespace {

// The engine's block length, counted as the host counts frames.
constexpr std::uint32_t kBlockFrames = zvk::kMaxBlockFrames;

// The reference of a channel processed on its own; the engine only reads it.
constexpr float kSilentReference[kBlockFrames] = {};

bool Overlaps(const float* a, const float* b, std::uint32_t count) {
  const auto first = reinterpret_cast<std::uintptr_t>(a);
  const auto second = reinterpret_cast<std::uintptr_t>(b);
  const std::uintptr_t bytes = static_cast<std::uintptr_t>(count) * sizeof(float);
  return first < second + bytes && second < first + bytes;
}

}  // namespace

bool ZVKTechWrapperCorvel_Lib::DoProcess(float* input, std::uint32_t frameCount, float* output) {
  const std::uint32_t channels = channelCount;
  // Not initialised with any channel: nothing was processed, so say so.
  if (channels == 0) return false;
  const std::uint32_t n = frameCount;
  if (n == 0) return true;
  if (input == nullptr || output == nullptr) return false;
  const std::uint32_t total = channels * n;  // 32-bit, as the host counts
  // A count whose sample total does not fit 32 bits would index past the
  // planar buffer sized from the wrapped total.
  if (total / n != channels) return false;
  const bool multi = channels >= 2;

  // Grows only when needed; the same frame count again allocates nothing.
  if (planarBuffer.size() != total) planarBuffer.resize(total);

  float* planar = input;
  if (!planarInput || !multi) {
    planar = planarBuffer.data();
    zvk_adapter::Deinterleave(input, channels, n, planar);
  }

  const bool linked = multi && !independentChannels;
  for (std::uint32_t first = 0; first < n; first += kBlockFrames) {
    const std::uint32_t count = n - first >= kBlockFrames ? kBlockFrames : n - first;
    float* blockA = planar + first;
    float* blockB = multi ? planar + n + first : nullptr;
    // The host's samples as it sent them, before the reference gain: the one
    // check of each sample on its way in, so the engine runs its blocks
    // without a guard of its own.
    zvk::SilenceNonAudioSamples(blockA, static_cast<std::int32_t>(count));
    if (multi) zvk::SilenceNonAudioSamples(blockB, static_cast<std::int32_t>(count));

    if (linked) {
      // Channel 0 steers the processing of channel 1.
      if (referenceGain > 1.0) {
        const float gain = static_cast<float>(referenceGain);
        for (std::uint32_t k = 0; k < count; ++k) blockA[k] = blockA[k] * gain;
        // Up to 2^16 times a gain up to the largest float can overflow.
        zvk::SilenceNonFiniteSamples(blockA, static_cast<std::int32_t>(count));
      }
      zvk::ProcessCheckedBlock(*workspace->core, blockB, blockA, workspace->scratch,
                               static_cast<std::int32_t>(count), zvk::Kernel::kVector);
    } else {
      ProcessChannelBlock(blockA, count);
      if (multi && companion != nullptr) companion->ProcessChannelBlock(blockB, count);
    }
  }

  // Planar input was processed in the caller's buffer; where the output
  // covers part of it, the processed channels move to the planar buffer
  // before interleaving writes over them.
  if (planar == input && Overlaps(input, output, total)) {
    std::memcpy(planarBuffer.data(), input, static_cast<std::size_t>(total) * sizeof(float));
    planar = planarBuffer.data();
  }

  // Every engine block touches only its own frames, so the processed
  // channels can be interleaved once all blocks have run.
  const float* channel0 = planar;
  const float* channel1 = multi ? planar + n : nullptr;
  if (!multi) {
    std::memcpy(output, channel0, static_cast<std::size_t>(n) * sizeof(float));
    return true;
  }
  if (channels == 2) {
    // Linked: the processed primary to both channels.
    zvk_adapter::Interleave2(linked ? channel1 : channel0, channel1, n, output);
    return true;
  }
  float* outputFrame = output;
  for (std::uint32_t k = 0; k < n; ++k, outputFrame += channels) {
    if (!multi) {
      outputFrame[0] = channel0[k];
    } else if (linked) {
      for (std::uint32_t c = 0; c < channels; ++c) outputFrame[c] = channel1[k];
    } else {
      outputFrame[0] = channel0[k];
      outputFrame[1] = channel1[k];
      for (std::uint32_t c = 2; c < channels; ++c) outputFrame[c] = 0.0f;
    }
  }
  return true;
}

bool ZVKTechWrapperCorvel_Lib::ProcessChannelBlock(float* samples, std::uint32_t count) {
  // The silent reference holds one engine block; longer runs are refused.
  if (samples == nullptr || count == 0 || count > kBlockFrames) return false;
  zvk::ProcessCheckedBlock(*workspace->core, samples, kSilentReference, workspace->scratch,
                           static_cast<std::int32_t>(count), zvk::Kernel::kVector);
  return true;
}
