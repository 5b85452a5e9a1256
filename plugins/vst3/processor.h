// One VST3 processor of either plugin: the component (buses, activation,
// state) and the audio processor (arrangements, set-up, process) of one
// object, over the DAW core's processor (plugins/daw).
#pragma once

#include <memory>

#include "plugins/daw/daw_processor.h"
#include "plugins/vst3/com_object.h"
#include "travesty/audio_processor.h"
#include "travesty/component.h"

namespace zvk_vst3 {

// The longest piece of a host block processed at once: the silence that
// stands in for a missing sidechain covers it. Whole engine blocks, so that
// the cut changes nothing in the output.
inline constexpr std::size_t kSilenceFrames = 4096;
static_assert(kSilenceFrames % zvk_plugins::kChunkFrames == 0);

// The functions of each interface, defined beside them.
extern const v3_audio_processor_cpp kAudioProcessorTable;

class Processor final : public RefCounted {
 public:
  // Null when memory runs out.
  static Processor* Create(zvk_daw::PluginVariant variant);

  v3_result Query(const v3_tuid iid, void** obj);

  bool hasSidechain() const { return variant_ == zvk_daw::PluginVariant::Sidechain; }
  std::int32_t BusCount(std::int32_t mediaType, std::int32_t direction) const;
  zvk_daw::DawProcessor& core() { return *core_; }

  // The component's part (component.cc).
  v3_result ActivateBus(std::int32_t mediaType, std::int32_t direction, std::int32_t index,
                        bool state);
  v3_result SetActive(bool state);

  // The audio processor's part (audio_processor.cc).
  v3_result SetupProcessing(const v3_process_setup& setup);
  v3_result SetProcessing(bool state);
  v3_result Process(v3_process_data& data);

  Face component{};
  Face audioProcessor{};

 private:
  Processor(zvk_daw::PluginVariant variant, std::unique_ptr<zvk_daw::DawProcessor> core,
            std::unique_ptr<float[]> silence);
  void ReadParameterChanges(v3_param_changes** changes);
  void WriteMeters(v3_param_changes** changes);

  const zvk_daw::PluginVariant variant_;
  const std::unique_ptr<zvk_daw::DawProcessor> core_;
  double rate_ = 44100.0;
  bool active_ = false;
  bool sidechainActive_ = false;
  // Stands in for a sidechain the host leaves out or switches off.
  const std::unique_ptr<float[]> silence_;
};

}  // namespace zvk_vst3
