// A minimal CLAP host for the tests: loads a .clap by path as a DAW does
// (dlopen, or LoadLibraryW on Windows), makes instances through the plugin
// factory, and drives them through the plugin's params, audio-ports and
// state extensions, with parameter changes as input events.
#pragma once

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace clap_test {

class ClapLibrary {
 public:
  // Null (and `error` says why) when the file does not load or has no entry.
  static std::unique_ptr<ClapLibrary> Load(const std::string& path, std::string* error);
  ~ClapLibrary();
  const clap_plugin_factory_t* factory() const { return factory_; }

 private:
  ClapLibrary() = default;
  void* handle_ = nullptr;
  const clap_plugin_entry_t* entry_ = nullptr;
  const clap_plugin_factory_t* factory_ = nullptr;
};

struct ParamChange {
  clap_id id;
  double value;
};

// An event the plugin sent the host: a parameter value or a gesture.
struct OutEvent {
  std::uint16_t type;  // CLAP_EVENT_PARAM_VALUE, _GESTURE_BEGIN or _GESTURE_END
  clap_id id;
  double value;  // of a value event
};

class ClapInstance {
 public:
  // Creates and initialises the library's plugin number `index`; null on failure.
  static std::unique_ptr<ClapInstance> Create(const ClapLibrary& library, std::uint32_t index = 0);
  ~ClapInstance();

  const clap_plugin_t* plugin() const { return plugin_; }
  const clap_plugin_params_t* params() const { return params_; }
  const clap_plugin_audio_ports_t* ports() const { return ports_; }
  const clap_plugin_state_t* state() const { return state_; }

  bool Activate(double rate, std::uint32_t maxFrames);
  void Deactivate();
  // One process call; `sidechain` is used when the plugin has a second input
  // port. The changes arrive as events at frame 0.
  bool Process(const float* main, const float* sidechain, float* output, std::uint32_t frames,
               const std::vector<ParamChange>& changes = {});
  // One process call of a stereo plugin: main and output ports of two
  // channels, the sidechain port with sidechainChannels of sidechain (0:
  // a port with no channel).
  bool ProcessStereo(const float* const main[2], const float* const sidechain[2],
                     std::uint32_t sidechainChannels, float* const output[2], std::uint32_t frames,
                     const std::vector<ParamChange>& changes = {});
  // An event of any kind that every later Process call sends after the
  // changes (null: none); the caller keeps it.
  void AlsoSend(const clap_event_header_t* event) { alsoSend_ = event; }
  // Parameter changes outside processing (params flush).
  void Flush(const std::vector<ParamChange>& changes);
  double Value(clap_id id) const;

  std::string SaveState() const;
  bool LoadState(const std::string& bytes);

  // The host's side of an editor: the timers the plugin registered (fired
  // by RunTimers, as a host's main loop does), the flushes it asked for,
  // and the value and gesture events of the process and flush calls since
  // the last TakeOutEvents (at most kOutEventCapacity; the rest dropped).
  void RunTimers();
  std::size_t timerCount() const { return timers_.size(); }
  std::uint32_t flushRequests() const { return flushRequests_.load(); }
  std::vector<OutEvent> TakeOutEvents();
  static constexpr std::size_t kOutEventCapacity = 1024;

 private:
  friend struct HostCalls;
  ClapInstance() = default;
  clap_host_t host_{};
  const clap_plugin_t* plugin_ = nullptr;
  const clap_plugin_params_t* params_ = nullptr;
  const clap_plugin_audio_ports_t* ports_ = nullptr;
  const clap_plugin_state_t* state_ = nullptr;
  bool active_ = false;
  std::uint32_t inputPorts_ = 0;
  // Storage the process call points into, sized once so that Process
  // itself allocates nothing.
  std::vector<clap_event_param_value_t> events_;
  std::size_t eventCount_ = 0;
  const clap_event_header_t* alsoSend_ = nullptr;
  std::vector<clap_id> timers_;
  clap_id nextTimer_ = 1;
  std::atomic<std::uint32_t> flushRequests_{0};
  std::array<OutEvent, kOutEventCapacity> outEvents_{};
  std::size_t outEventCount_ = 0;
};

}  // namespace clap_test
