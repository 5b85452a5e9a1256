// One VST3 processor of either plugin: the component (buses, activation,
// state), the audio processor (arrangements, set-up, process) and the
// connection point the controller's messages arrive at, of one object,
// over the DAW core's processor (plugins/daw).
#pragma once

#include <atomic>
#include <memory>

#include "plugins/daw/daw_processor.h"
#include "plugins/vst3/com_object.h"
#include "travesty/audio_processor.h"
#include "travesty/component.h"
#include "travesty/host.h"
#include "travesty/message.h"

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

  ~Processor() override;
  v3_result Query(const v3_tuid iid, void** obj);
  // The host's application (messages are made through it) and the
  // controller's connection point.
  void SetHost(v3_funknown** context);
  void Connect(v3_connection_point** peer);
  void Disconnect(v3_connection_point** peer);

  bool hasSidechain() const { return variant_ != zvk_daw::PluginVariant::Mono; }
  // The stereo plugin: stereo main buses, a sidechain of two channels or one.
  bool isStereo() const { return variant_ == zvk_daw::PluginVariant::Stereo; }
  std::int32_t BusCount(std::int32_t mediaType, std::int32_t direction) const;
  zvk_daw::DawProcessor& core() { return *core_; }

  // The component's part (component.cc).
  v3_result ActivateBus(std::int32_t mediaType, std::int32_t direction, std::int32_t index,
                        bool state);
  v3_result SetActive(bool state);
  // The controller's message (controls_message.h): taken while not processing.
  v3_result Notify(v3_message** message);

  // The audio processor's part (audio_processor.cc).
  v3_result SetupProcessing(const v3_process_setup& setup);
  v3_result SetProcessing(bool state);
  v3_result Process(v3_process_data& data);
  void ProcessStereo(v3_process_data& data);

  Face component{};
  Face audioProcessor{};
  Face connection{};

 private:
  Processor(zvk_daw::PluginVariant variant, std::unique_ptr<zvk_daw::DawProcessor> core,
            std::unique_ptr<float[]> silence);
  void ReadParameterChanges(v3_param_changes** changes);
  void WriteOutputChanges(v3_param_changes** changes, bool meters);

  const zvk_daw::PluginVariant variant_;
  const std::unique_ptr<zvk_daw::DawProcessor> core_;
  double rate_ = 44100.0;
  bool active_ = false;
  bool sidechainActive_ = false;
  // Between the host's setProcessing(true) and (false) or deactivation; set
  // on whichever thread the host calls from, read on the main thread.
  std::atomic<bool> processing_{false};
  // A program change arrived: the controls go back to the host with the
  // next output changes (audio thread only).
  bool controlsToHost_ = false;
  // Stands in for a sidechain the host leaves out or switches off.
  const std::unique_ptr<float[]> silence_;
  // Takes the stereo plugin's right output when the host gives one channel.
  std::unique_ptr<float[]> discard_;
  v3_host_application** host_ = nullptr;
  v3_connection_point** peer_ = nullptr;
};

}  // namespace zvk_vst3
