// ZVKTechWrapperCorvel_Lib: the one concrete technology. It maps the host
// interface onto the processing engine of engine/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/engine_state.h"
#include "engine/stereo_channel.h"
#include "interface/tech_wrapper.h"

struct ZVKStereoBuffers;

class ZVKTechWrapperCorvel_Lib : public ZVKTechWrapper {
 public:
  // Builds the base (lock, queue), then allocates the zero-filled engine
  // records. Exceptions (CAtlException, std::bad_alloc) pass on unchanged.
  ZVKTechWrapperCorvel_Lib();
  ~ZVKTechWrapperCorvel_Lib() override;

  const std::uint8_t* GetTechId() override;  // 10
  bool DoInitialize(std::uint32_t sampleRate, std::uint32_t channelCount, std::uint32_t streamInfo,
                    bool restoreDefaults) override;                                // 13
  bool DoSetParameter(std::uint32_t id, std::int32_t value) override;              // 15
  bool DoGetParameter(std::uint32_t id, std::int32_t* value) override;             // 17
  bool DoProcess(float* input, std::uint32_t frameCount, float* output) override;  // 18

  // Runs the engine over one block of one channel against a silent
  // reference; the samples must be checked already (DoProcess silences
  // every host sample that is not audio before it calls this).
  bool ProcessChannelBlock(float* samples, std::uint32_t count);

  // The linked stereo mode, under the instance lock (adapter/stereo_process.h).
  bool ProcessStereo(const ZVKStereoBuffers& buffers, std::uint32_t frameCount);

  // Read-only view of the engine for in-process tools and tests; not exported
  // from the shared library.
  const zvk::EngineWorkspace* InspectWorkspace() const { return workspace; }
  const ZVKTechWrapperCorvel_Lib* InspectCompanion() const { return companion; }

 private:
  // The streamInfo a companion is initialised with: 1 when this instance's
  // Initialize brings it to a new rate, 2 when parameter 16 switches it on.
  // The companion's base class records it and nothing reads it; the two
  // values keep the two paths apart in that record.
  static constexpr std::uint32_t kCompanionReinitStreamInfo = 1;
  static constexpr std::uint32_t kCompanionSwitchOnStreamInfo = 2;

  void SetUpCompanion(std::int32_t value);

  double referenceGain = 1.0;
  zvk::EngineWorkspace* workspace = nullptr;
  std::uint32_t currentRate = 48000;
  std::vector<float> planarBuffer;
  bool planarInput = false;
  bool independentChannels = false;
  ZVKTechWrapperCorvel_Lib* companion = nullptr;
  // The second programme channel of the stereo mode, reset by every
  // initialisation; part of the instance, so that it costs no allocation.
  zvk::StereoChannel stereoChannel{};
};
