// A minimal VST3 host on the travesty headers, as a DAW drives a plugin:
// the bundle's binary loaded by path, the factory's classes, a processor
// with its controller connected to each other through the host, a host
// application that makes messages, a component handler, mono bus
// arrangements, the sidechain bus switched on, parameter changes handed in
// with each process call, and state through a memory stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "travesty/audio_processor.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"
#include "travesty/host.h"
#include "travesty/message.h"
#include "travesty/unit.h"
#include "travesty/view.h"

namespace zvk_vst3_host {

// The plugin binary inside a bundle, for the system the host runs on.
std::string BinaryInBundle(const std::string& bundle);

// The loaded binary; unloads after ModuleExit/ExitDll.
class Library {
 public:
  explicit Library(const std::string& path);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  void* Symbol(const char* name) const;
  // The factory (taken from GetPluginFactory once), or null.
  v3_plugin_factory** factory() const { return factory_; }
  std::string error;

 private:
  void* handle_ = nullptr;
  v3_plugin_factory** factory_ = nullptr;
};

// A growable byte stream, the host's side of v3_bstream.
class MemoryStream {
 public:
  MemoryStream();
  explicit MemoryStream(std::vector<std::uint8_t> bytes);
  v3_bstream** stream() { return reinterpret_cast<v3_bstream**>(&face_); }
  std::vector<std::uint8_t> bytes;
  std::size_t position = 0;
  // Most bytes one read hands out; 0 for no limit.
  std::int32_t readLimit = 0;

 private:
  struct {
    const void* vtable;
    MemoryStream* owner;
  } face_;
};

// Parameter changes of one process call, in or out: one point per
// parameter, kept in fixed storage so that handing them over allocates
// nothing.
class ParameterChanges {
 public:
  ParameterChanges();
  void Add(v3_param_id id, double normalised, std::int32_t offset = 0);
  void Clear() { count_ = 0; }
  int size() const { return count_; }
  v3_param_id id(int i) const { return queues_[i].id; }
  double value(int i) const { return queues_[i].value; }
  v3_param_changes** changes() { return reinterpret_cast<v3_param_changes**>(&face_); }

  struct Queue {
    const void* vtable;
    v3_param_id id;
    std::int32_t offset;
    double value;
  };
  static constexpr int kCapacity = 64;

 private:
  struct {
    const void* vtable;
    ParameterChanges* owner;
  } face_;
  Queue queues_[kCapacity];
  int count_ = 0;
  friend struct ChangesTable;
};

// The host's side of IHostApplication: it makes the messages a plugin sends
// between its processor and its controller. Lives as long as the test.
class HostApplication {
 public:
  HostApplication();
  v3_funknown** context() { return reinterpret_cast<v3_funknown**>(&face_); }
  // Messages made and not yet released.
  std::atomic<int> liveMessages{0};

 private:
  struct {
    const void* vtable;
    HostApplication* owner;
  } face_;
};

// The host's component handler. `locked` stands for a lock the host holds
// around its own calls into the controller (some DAWs hold one while they
// load a preset): a plugin that calls back while it is set would wait on
// it for ever, which is counted here instead.
class ComponentHandler {
 public:
  ComponentHandler();
  v3_component_handler** handler() { return reinterpret_cast<v3_component_handler**>(&face_); }
  bool locked = false;
  int callsUnderLock = 0;
  int restarts = 0;
  std::map<v3_param_id, double> edits;  // the last performEdit of each id
  // Every beginEdit ('b'), performEdit ('p') and endEdit ('e'), in order.
  struct Call {
    char kind;
    v3_param_id id;
    double value;
  };
  std::vector<Call> calls;

 private:
  struct {
    const void* vtable;
    ComponentHandler* owner;
  } face_;
};

// The host's frame around a plugin view, with the run loop a Linux host
// offers there: the view's timers fire when RunTimers is called, as a
// host's main loop would fire them.
class PlugFrame {
 public:
  PlugFrame();
  v3_plugin_frame** frame() { return reinterpret_cast<v3_plugin_frame**>(&frameFace_); }
  void RunTimers();
  std::size_t timerCount() const { return timers.size(); }
  std::vector<v3_timer_handler**> timers;
  std::vector<v3_view_rect> resizes;  // the sizes the view asked for

 private:
  struct Face {
    const void* vtable;
    PlugFrame* owner;
  };
  Face frameFace_, loopFace_;
  friend struct FrameTable;
};

// One processor and its controller from the factory, set up for a rate.
// With `connect`, the host connects the two (both ways, directly, as most
// hosts do) and hands the controller its application and handler.
class Instance {
 public:
  Instance(v3_plugin_factory** factory, const v3_tuid classId, bool connect = true);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool created() const { return component != nullptr && processor != nullptr; }
  // Arrangements, sidechain bus on, set-up, active, processing. True when
  // every call succeeded.
  bool Start(double rate, std::int32_t maxBlock = 16384);
  void Stop();
  // One process call; `reference` may be null (no sidechain buffer), and
  // `output` may be `primary` or `reference`.
  v3_result Process(const float* primary, const float* reference, float* output,
                    std::int32_t frames, ParameterChanges* changes = nullptr,
                    ParameterChanges* outputChanges = nullptr);

  // One process call of the stereo plugin: stereo main and output buses,
  // the sidechain bus with sidechainChannels of sidechain (0: none).
  v3_result ProcessStereo(const float* const main[2], const float* const sidechain[2],
                          std::int32_t sidechainChannels, float* const output[2],
                          std::int32_t frames, ParameterChanges* changes = nullptr);

  std::vector<std::uint8_t> SaveState();
  std::vector<std::uint8_t> SaveControllerState();
  // The processor's state, then the controller's (as a DAW restores a
  // session); an empty controller state is left out.
  v3_result LoadState(std::vector<std::uint8_t> bytes,
                      std::vector<std::uint8_t> controllerBytes = {});
  // A host's own change of one parameter (a preset's program change among
  // them): to the controller at once, under the host's lock (`handler`), and
  // to the processor with the next process call it makes (the caller's list).
  void HostSets(v3_param_id id, double normalised, ParameterChanges* next = nullptr);

  v3_component** component = nullptr;
  v3_audio_processor** processor = nullptr;
  v3_edit_controller** controller = nullptr;
  bool hasSidechain = false;
  bool stereo = false;  // the main input bus has two channels
  HostApplication application;
  ComponentHandler handler;

 private:
  bool active_ = false;
  v3_connection_point** componentPoint_ = nullptr;
  v3_connection_point** controllerPoint_ = nullptr;
};

// The interface tables behind the pointers.
inline v3_component* Component(v3_component** c) { return v3_cpp_obj(c); }
inline v3_audio_processor* Processor(v3_audio_processor** p) { return v3_cpp_obj(p); }
inline v3_edit_controller* Controller(v3_edit_controller** c) { return v3_cpp_obj(c); }
inline v3_plugin_factory* Factory(v3_plugin_factory** f) { return v3_cpp_obj(f); }

std::string Utf8(const std::int16_t* text);
std::vector<std::int16_t> Utf16(const std::string& text);

}  // namespace zvk_vst3_host
