// Drives one instance of the module the way a host does: through the two
// exports and the interface slots only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "adapter/stereo_process.h"
#include "interface/tech_wrapper_interface.h"

namespace zvk_host {

// Where a stereo run's channels lie in an interleaved stream: the
// programme's left and right (the same channel for a mono programme
// steered by a stereo reference) and the reference's, none, one, or two
// that the module folds to their mean.
struct StereoChannels {
  int left = 0;
  int right = 1;
  int reference[2] = {-1, -1};
};

class ModuleHost {
 public:
  // Throws RunError when the module returns no instance.
  ModuleHost();
  ~ModuleHost();
  ModuleHost(const ModuleHost&) = delete;
  ModuleHost& operator=(const ModuleHost&) = delete;

  // Initialize(rate, channels, 1, restore defaults); false when refused.
  bool Initialize(std::uint32_t rate, std::uint32_t channels);
  bool Set(std::uint32_t id, std::int32_t value);
  std::optional<std::int32_t> Get(std::uint32_t id);

  // Processes `frames` interleaved frames of `channels()` channels. When
  // the planar-input parameter is on and the stream has two channels, the
  // buffer is handed over channel after channel, as the module then expects.
  // Returns the module's result.
  bool Process(const float* interleaved, std::uint32_t frames, float* output);

  // The stereo mode (adapter/stereo_process.h): the programme's two
  // channels levelled as one image against one reference, on an instance
  // initialised with two channels that Process has not run since. Planar
  // buffers as the module takes them; allocates nothing.
  bool ProcessStereo(const ZVKStereoBuffers& buffers, std::uint32_t frames);
  // The same over `frames` interleaved frames of `streamChannels` channels,
  // as `roles` places them; writes the processed left and right
  // interleaved to `output` (two channels).
  bool ProcessStereo(const float* interleaved, int streamChannels, const StereoChannels& roles,
                     std::uint32_t frames, float* output);

  std::uint32_t channels() const { return channels_; }
  IZVKTechWrapper* instance() { return instance_; }

 private:
  IZVKTechWrapper* instance_ = nullptr;
  std::uint32_t channels_ = 0;
  bool planarInput_ = false;
  std::vector<float> input_;   // the module may write into its input
  std::vector<float> planar_;  // a stereo call's channels, one after another
};

}  // namespace zvk_host
