// One CLAP plugin instance over the DAW core's processor (plugins/daw): the
// plugin record the host holds, the lifecycle, the process call and the
// host's events. The extensions (extensions.h) reach it through Of().
//
// Threads. The audio thread alone drives the module instance: Process,
// Reset and the parameter flush while active. Every other thread stays
// away from it by design: the main thread's calls (state save and load,
// parameter values and text, meters, the flush while inactive) read and
// write the core's atomic control and meter values, which the audio thread
// takes up at the start of its next block, and never the module; the main
// thread touches the module only in Init and Activate, when the host may
// not process. So the module's instance lock is never contended, and the
// audio thread never waits on it. An editor added later reads and writes
// the same atomic values.
#pragma once

#include <clap/plugin.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "plugins/clap/host_edits.h"
#include "plugins/clap/plugin_description.h"
#include "plugins/daw/daw_processor.h"

namespace zvk_clap {

// The longest piece of a host block processed at once: the silence that
// stands in for a missing input covers it. Whole engine blocks, so that the
// cut changes nothing in the output.
inline constexpr std::uint32_t kSilenceFrames = 4096;
static_assert(kSilenceFrames % zvk_plugins::kChunkFrames == 0);

class ClapPlugin {
 public:
  // The host's record of a new instance; null when memory runs out.
  static const clap_plugin_t* Create(const PluginDescription& description, const clap_host_t* host);
  // The instance behind a record the factory made; null for a null record.
  static ClapPlugin* Of(const clap_plugin_t* plugin);

  const PluginDescription& description() const { return description_; }
  const clap_host_t* host() const { return host_; }
  // Null before Init.
  zvk_daw::DawProcessor* core() { return core_.get(); }

  // The plugin record's calls (plugin.cc).
  bool Init();
  bool Activate(double sampleRate);
  void Deactivate();
  bool StartProcessing();
  void StopProcessing();
  void Reset();
  clap_process_status Process(const clap_process_t* process);

  // The host's parameter-value events for the controls; every other event
  // is ignored without a word (events.cc).
  void ApplyEvents(const clap_input_events_t* events);
  // A meter's value to the host when it moved since the last one sent.
  void SendMeters(const clap_output_events_t* events, std::uint32_t time);
  // The editor's edits since the last call, as gesture and value events.
  void SendEdits(const clap_output_events_t* events, std::uint32_t time);

  // The editor (gui.cc), on the main thread alone; null while none is made.
  struct Gui;
  struct GuiDeleter {
    void operator()(Gui* gui) const;
  };
  std::unique_ptr<Gui, GuiDeleter>& gui() { return gui_; }
  HostEdits& hostEdits() { return hostEdits_; }
  void ProcessStereo(const clap_process_t* process, float* const output[2]);

 private:
  ClapPlugin(const PluginDescription& description, const clap_host_t* host);

  clap_plugin_t record_;
  const PluginDescription& description_;
  const clap_host_t* const host_;
  std::unique_ptr<zvk_daw::DawProcessor> core_;
  // Stands in for an input the host leaves out.
  std::unique_ptr<float[]> silence_;
  // Takes the stereo plugin's right output when the host gives one channel.
  std::unique_ptr<float[]> discard_;
  // Written by activate and deactivate on the main thread, read by the
  // calls of the audio thread.
  std::atomic<bool> active_{false};
  std::array<float, zvk_daw::kMeterCount> sentMeters_{};
  HostEdits hostEdits_;
  // Last, so that the editor goes before everything it reads.
  std::unique_ptr<Gui, GuiDeleter> gui_;
};

}  // namespace zvk_clap
