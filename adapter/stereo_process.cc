// The linked stereo mode: the programme and reference blocks as Process
// prepares them, handed to the stereo engine.
#include "adapter/stereo_process.h"

#include <cstdint>

#include "adapter/corvel_lib.h"
#include "engine/engine_constants.h"
#include "engine/input_guard.h"
#include "engine/stereo_pipeline.h"
#include "platform/critical_section.h"

namespace {

constexpr std::uint32_t kBlockFrames = zvk::kMaxBlockFrames;

void Copy(const float* from, float* to, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) to[i] = from[i];
}

}  // namespace

bool ZVKTechWrapperCorvel_Lib::ProcessStereo(const ZVKStereoBuffers& buffers,
                                             std::uint32_t frameCount) {
  zvk::platform::ScopedLock guard(lock);
  if (channelCount == 0) return false;
  if (frameCount == 0) return true;
  if (buffers.programme[0] == nullptr || buffers.programme[1] == nullptr ||
      buffers.output[0] == nullptr || buffers.output[1] == nullptr ||
      (buffers.reference[0] == nullptr && buffers.reference[1] != nullptr)) {
    return false;
  }
  const bool stereoReference = buffers.reference[1] != nullptr;

  // One block of every channel, read in full before any output is written.
  float left[kBlockFrames];
  float right[kBlockFrames];
  float reference[kBlockFrames];
  float second[kBlockFrames];
  for (std::uint32_t first = 0; first < frameCount; first += kBlockFrames) {
    const std::uint32_t count =
        frameCount - first >= kBlockFrames ? kBlockFrames : frameCount - first;
    const auto n = static_cast<std::int32_t>(count);
    Copy(buffers.programme[0] + first, left, count);
    Copy(buffers.programme[1] + first, right, count);
    // The host's samples as it sent them, before the reference gain: the one
    // check of each sample on its way in, so the engine runs its blocks
    // without a guard of its own.
    zvk::SilenceNonAudioSamples(left, n);
    zvk::SilenceNonAudioSamples(right, n);
    if (buffers.reference[0] == nullptr) {
      for (std::uint32_t k = 0; k < count; ++k) reference[k] = 0.0f;
    } else {
      Copy(buffers.reference[0] + first, reference, count);
      zvk::SilenceNonAudioSamples(reference, n);
      if (stereoReference) {
        Copy(buffers.reference[1] + first, second, count);
        zvk::SilenceNonAudioSamples(second, n);
        zvk::FoldReference(reference, second, reference, n);
      }
      if (referenceGain > 1.0) {
        const float gain = static_cast<float>(referenceGain);
        for (std::uint32_t k = 0; k < count; ++k) reference[k] = reference[k] * gain;
        // Up to 2^16 times a gain up to the largest float can overflow.
        zvk::SilenceNonFiniteSamples(reference, n);
      }
    }
    zvk::ProcessCheckedStereoBlock(*workspace->core, stereoChannel, left, right, reference,
                                   workspace->scratch, n, zvk::Kernel::kVector);
    Copy(left, buffers.output[0] + first, count);
    Copy(right, buffers.output[1] + first, count);
  }
  return true;
}

bool ZVKProcessStereo(IZVKTechWrapper* instance, const ZVKStereoBuffers& buffers,
                      std::uint32_t frameCount) {
  auto* technology = dynamic_cast<ZVKTechWrapperCorvel_Lib*>(instance);
  if (technology == nullptr) return false;
  return technology->ProcessStereo(buffers, frameCount);
}
