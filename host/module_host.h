// Drives one instance of the module the way a host does: through the two
// exports and the interface slots only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "interface/tech_wrapper_interface.h"

namespace zvk_host {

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

  std::uint32_t channels() const { return channels_; }
  IZVKTechWrapper* instance() { return instance_; }

 private:
  IZVKTechWrapper* instance_ = nullptr;
  std::uint32_t channels_ = 0;
  bool planarInput_ = false;
  std::vector<float> input_;  // the module may write into its input
};

}  // namespace zvk_host
