/*
 * Owns one module instance from creation to destruction and converts interleaved audio into the
 * layouts the module takes. Process hands over a scratch copy, rearranged channel by channel when
 * planar input is on, while the interleaved ProcessStereo spreads the chosen channels over planar
 * buffers and weaves the two results together again. Initialize has to come before Process,
 * because it sets the channel count that sizes the copy. The scratch vectors are reused between
 * calls.
 */
#include "host/module_host.h"

#include <algorithm>

#include "host/errors.h"
#include "host/parameter_table.h"
#include "interface/exports.h"

namespace zvk_host {

ModuleHost::ModuleHost() : instance_(ZVKCreateTechInstance()) {
  if (instance_ == nullptr) throw RunError("the module returned no instance");
}

ModuleHost::~ModuleHost() { ZVKDestroyTechInstance(instance_); }

bool ModuleHost::Initialize(std::uint32_t rate, std::uint32_t channels) {
  channels_ = channels;
  return instance_->Initialize(rate, channels, 1, true);
}

bool ModuleHost::Set(std::uint32_t id, std::int32_t value) {
  bool accepted = instance_->SetParameter(id, value);
  // Follows only accepted changes, so a refused value does not alter the layout that Process
  // prepares.
  if (accepted && id == kPlanarInputId) planarInput_ = value != 0;
  return accepted;
}

std::optional<std::int32_t> ModuleHost::Get(std::uint32_t id) {
  std::int32_t value = 0;
  if (!instance_->GetParameter(id, &value)) return std::nullopt;
  return value;
}

bool ModuleHost::Process(const float* interleaved, std::uint32_t frames, float* output) {
  // Widened before multiplying, so a large frame count cannot overflow 32 bits.
  std::size_t samples = static_cast<std::size_t>(frames) * channels_;
  input_.resize(samples);
  if (planarInput_ && channels_ >= 2) {
    for (std::uint32_t c = 0; c < channels_; ++c) {
      for (std::uint32_t k = 0; k < frames; ++k) {
        // Three stereo frames L0 R0 L1 R1 L2 R2 become L0 L1 L2 R0 R1 R2.
        input_[c * frames + k] = interleaved[static_cast<std::size_t>(k) * channels_ + c];
      }
    }
  } else {
    std::copy(interleaved, interleaved + samples, input_.begin());
  }
  return instance_->Process(input_.data(), frames, output);
}

bool ModuleHost::ProcessStereo(const ZVKStereoBuffers& buffers, std::uint32_t frames) {
  return ZVKProcessStereo(instance_, buffers, frames);
}

bool ModuleHost::ProcessStereo(const float* interleaved, int streamChannels,
                               const StereoChannels& roles, std::uint32_t frames, float* output) {
  // Planar: left, right, reference, second reference, then the two outputs.
  const std::size_t n = frames;
  planar_.resize(6 * n);
  float* channel[6];
  // The pointers are taken after the resize, which may move the storage.
  for (std::size_t c = 0; c < 6; ++c) channel[c] = planar_.data() + c * n;
  const int sources[4] = {roles.left, roles.right, roles.reference[0], roles.reference[1]};
  const auto stride = static_cast<std::size_t>(streamChannels);
  for (std::size_t c = 0; c < 4; ++c) {
    // A negative role means no such channel; its slot stays unfilled, and for a reference a null
    // pointer is passed below.
    if (sources[c] < 0) continue;
    const float* from = interleaved + sources[c];
    // When left and right name the same source, it is copied twice, so the module still gets two
    // separate buffers.
    for (std::size_t k = 0; k < n; ++k) channel[c][k] = from[k * stride];
  }
  const ZVKStereoBuffers buffers{{channel[0], channel[1]},
                                 {roles.reference[0] < 0 ? nullptr : channel[2],
                                  roles.reference[1] < 0 ? nullptr : channel[3]},
                                 {channel[4], channel[5]}};
  // On refusal the caller's output is left untouched.
  if (!ZVKProcessStereo(instance_, buffers, frames)) return false;
  for (std::size_t k = 0; k < n; ++k) {
    output[2 * k] = channel[4][k];
    output[2 * k + 1] = channel[5][k];
  }
  return true;
}

}  // namespace zvk_host
