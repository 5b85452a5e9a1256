#include "tools/live/pipewire_client.h"

#include <pipewire/impl-module.h>
#include <pipewire/pipewire.h>
#include <pthread.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/result.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/errors.h"
#include "tools/live/control_socket.h"
#include "tools/live/controls.h"
#include "tools/live/graph_buffers.h"
#include "tools/live/live_requests.h"
#include "tools/live/meter.h"
#include "tools/live/reference_ring.h"
#include "tools/live/stereo_leveller.h"

namespace zvk_live {

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr const char* kSinkName = "zvk-live";
constexpr const char* kSinkDescription = "Noise-adaptive output";

// Declared before the Connection in RunLive and MeasureRoom, so it is destroyed after it:
// pw_deinit must come when no PipeWire object is left.
struct PipeWire {
  PipeWire() { pw_init(nullptr, nullptr); }
  ~PipeWire() { pw_deinit(); }
};

// The main loop, the context and the connection; throws when PipeWire is
// not running.
class Connection {
 public:
  Connection() {
    // Blocked in every thread PipeWire starts, so that they reach the main
    // loop's signal source instead of ending the process.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    loop_ = pw_main_loop_new(nullptr);
    context_ = loop_ ? pw_context_new(pw_main_loop_get_loop(loop_), nullptr, 0) : nullptr;
    if (context_ == nullptr) throw zvk_host::RunError("cannot start a PipeWire context");
    core_ = pw_context_connect(context_, nullptr, 0);
    if (core_ == nullptr) {
      std::string reason = std::strerror(errno);
      pw_context_destroy(context_);
      pw_main_loop_destroy(loop_);
      throw zvk_host::RunError("no PipeWire running (" + reason +
                               "): start it (systemctl --user start pipewire) and try again");
    }
    static const pw_core_events events = [] {
      pw_core_events e{};
      e.version = PW_VERSION_CORE_EVENTS;
      e.error = [](void* data, uint32_t id, int, int res, const char* message) {
        if (id == PW_ID_CORE && res == -EPIPE) {
          std::fprintf(stderr, "\nzvk-live: PipeWire went away: %s\n", message);
          auto* self = static_cast<Connection*>(data);
          self->lost_ = true;
          pw_main_loop_quit(self->loop_);
        }
      };
      return e;
    }();
    pw_core_add_listener(core_, &coreListener_, &events, this);
    auto quit = [](void* data, int) { pw_main_loop_quit(static_cast<pw_main_loop*>(data)); };
    pw_loop_add_signal(loop(), SIGINT, quit, loop_);
    pw_loop_add_signal(loop(), SIGTERM, quit, loop_);
  }
  ~Connection() {
    spa_hook_remove(&coreListener_);
    pw_core_disconnect(core_);
    pw_context_destroy(context_);
    pw_main_loop_destroy(loop_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  pw_loop* loop() { return pw_main_loop_get_loop(loop_); }
  pw_main_loop* mainLoop() { return loop_; }
  pw_context* context() { return context_; }
  pw_core* core() { return core_; }
  // The server closed the connection (it stopped or restarted).
  bool lost() const { return lost_; }

 private:
  pw_main_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  spa_hook coreListener_{};
  bool lost_ = false;
};

// An F32P (or F32 mono) format of `channels` channels at kRate.
const spa_pod* AudioFormat(spa_pod_builder* builder, std::uint32_t channels) {
  spa_audio_info_raw info{};
  info.format = channels == 1 ? SPA_AUDIO_FORMAT_F32 : SPA_AUDIO_FORMAT_F32P;
  info.rate = kRate;
  info.channels = channels;
  if (channels == 1) {
    info.position[0] = SPA_AUDIO_CHANNEL_MONO;
  } else {
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
  }
  return spa_format_audio_raw_build(builder, SPA_PARAM_EnumFormat, &info);
}

// A stream owned for its life; destroying it removes its node.
class Stream {
 public:
  Stream(Connection& connection, const char* name, pw_properties* properties,
         const pw_stream_events* events, void* data) {
    stream_ = pw_stream_new(connection.core(), name, properties);
    if (stream_ == nullptr) {
      throw zvk_host::RunError(std::string("cannot create the stream ") + name);
    }
    pw_stream_add_listener(stream_, &listener_, events, data);
  }
  ~Stream() {
    spa_hook_remove(&listener_);
    pw_stream_destroy(stream_);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  void Connect(spa_direction direction, std::uint32_t channels, pw_stream_flags flags) {
    std::array<std::uint8_t, 1024> buffer;
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer.data(), buffer.size());
    const spa_pod* params[1] = {AudioFormat(&builder, channels)};
    int res = pw_stream_connect(stream_, direction, PW_ID_ANY, flags, params, 1);
    if (res < 0) {
      throw zvk_host::RunError(std::string("cannot connect a stream: ") + spa_strerror(res));
    }
  }

  pw_stream* get() { return stream_; }

 private:
  pw_stream* stream_ = nullptr;
  spa_hook listener_{};
};

// The set returned belongs to the caller until it is passed to a Stream. More properties can be
// added up to that point, not after.
pw_properties* StreamProperties(const char* nodeName, const char* description,
                                const char* mediaClass, const std::string& group) {
  pw_properties* p = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Filter",
                                       PW_KEY_MEDIA_ROLE, "DSP", PW_KEY_NODE_NAME, nodeName,
                                       PW_KEY_NODE_DESCRIPTION, description, PW_KEY_MEDIA_CLASS,
                                       mediaClass, nullptr);
  // One group: one driver schedules all three.
  pw_properties_set(p, PW_KEY_NODE_GROUP, group.c_str());
  pw_properties_set(p, PW_KEY_NODE_VIRTUAL, "true");
  return p;
}

// The sink and the output share a link group, so that the session manager
// never links the output back into the sink. The microphone stays out of
// it: with the echo canceller, the output feeds the canceller that feeds the
// microphone stream, which the session manager would take for a loop.
void JoinLinkGroup(pw_properties* p, const std::string& group) {
  pw_properties_set(p, PW_KEY_NODE_LINK_GROUP, group.c_str());
}

// The microphone's stream: its callback only feeds the ring.
void CaptureInto(pw_stream* stream, ReferenceRing& ring) {
  pw_buffer* b;
  while ((b = pw_stream_dequeue_buffer(stream)) != nullptr) {
    CaptureInto(b->buffer, ring);
    pw_stream_queue_buffer(stream, b);
  }
}

std::unique_ptr<Stream> MicStream(Connection& connection, const std::string& group,
                                  const std::string& target, const pw_stream_events* events,
                                  void* data) {
  pw_properties* p = StreamProperties("zvk-live-reference", "Noise-adaptive output: microphone",
                                      "Stream/Input/Audio", group);
  // Without a target the stream follows the default source.
  if (!target.empty()) pw_properties_set(p, PW_KEY_TARGET_OBJECT, target.c_str());
  auto stream = std::make_unique<Stream>(connection, "zvk-live microphone", p, events, data);
  stream->Connect(
      SPA_DIRECTION_INPUT, 1,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                   PW_STREAM_FLAG_RT_PROCESS));
  return stream;
}

// Runs the main loop until the server lists nodes of all `names`, or for at
// most `seconds`; true when they all appeared.
bool WaitForNodes(Connection& connection, std::vector<std::string> names, double seconds) {
  struct Waiting {
    std::vector<std::string> names;
    pw_main_loop* loop;
  } waiting{std::move(names), connection.mainLoop()};
  static const pw_registry_events events = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global = [](void* data, uint32_t, uint32_t, const char* type, uint32_t,
                  const spa_dict* props) {
      auto* w = static_cast<Waiting*>(data);
      if (props == nullptr || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
      const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
      if (name == nullptr) return;
      // The registry announces existing nodes first and new ones as they appear, so it does not
      // matter whether a node came up before or after this call.
      std::erase(w->names, std::string(name));
      if (w->names.empty()) pw_main_loop_quit(w->loop);
    };
    return e;
  }();
  pw_registry* registry = pw_core_get_registry(connection.core(), PW_VERSION_REGISTRY, 0);
  spa_hook listener{};
  pw_registry_add_listener(registry, &listener, &events, &waiting);
  spa_source* timeout = pw_loop_add_timer(
      connection.loop(),
      [](void* data, uint64_t) { pw_main_loop_quit(static_cast<pw_main_loop*>(data)); },
      connection.mainLoop());
  // The zero interval makes the timer fire once. Only whole seconds of the limit are used.
  timespec value{static_cast<time_t>(seconds), 0}, none{0, 0};
  pw_loop_update_timer(connection.loop(), timeout, &value, &none, false);
  pw_main_loop_run(connection.mainLoop());
  pw_loop_destroy_source(connection.loop(), timeout);
  spa_hook_remove(&listener);
  pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
  // The loop may have ended by the last name, the timer or a signal, so the names still left
  // decide the result.
  return waiting.names.empty();
}

class Live {
 public:
  Live(Connection& connection, const LiveOptions& options,
       const std::vector<ControlChange>& controls)
      : connection_(connection), leveller_(kRate, options.limiter) {
    for (ControlChange change : controls) {
      if (!leveller_.Apply(change)) {
        throw zvk_host::InputError("the module refused " + FormatControl(change));
      }
      requests_.Remember(change);
    }
    group_ = "zvk-live-" + std::to_string(getpid());
    const std::string& group = group_;
    micTarget_ = options.mic;
    std::string outputTarget = options.output;
    if (options.echoCancel) LoadEchoCancel(&micTarget_, &outputTarget);

    static const pw_stream_events sinkEvents = [] {
      pw_stream_events e{};
      e.version = PW_VERSION_STREAM_EVENTS;
      e.process = [](void* data) { static_cast<Live*>(data)->OnSinkProcess(); };
      return e;
    }();
    static const pw_stream_events outputEvents = [] {
      pw_stream_events e{};
      e.version = PW_VERSION_STREAM_EVENTS;
      e.process = [](void* data) { static_cast<Live*>(data)->OnOutputProcess(); };
      return e;
    }();

    pw_properties* sinkProps = StreamProperties(kSinkName, kSinkDescription, "Audio/Sink", group);
    JoinLinkGroup(sinkProps, group);
    pw_properties_set(sinkProps, PW_KEY_AUDIO_CHANNELS, "2");
    pw_properties_set(sinkProps, SPA_KEY_AUDIO_POSITION, "FL,FR");
    sink_ = std::make_unique<Stream>(connection, "zvk-live sink", sinkProps, &sinkEvents, this);

    pw_properties* outProps = StreamProperties(
        "zvk-live-output", "Noise-adaptive output: to speakers", "Stream/Output/Audio", group);
    JoinLinkGroup(outProps, group);
    if (!outputTarget.empty())
      pw_properties_set(outProps, PW_KEY_TARGET_OBJECT, outputTarget.c_str());
    output_ =
        std::make_unique<Stream>(connection, "zvk-live output", outProps, &outputEvents, this);

    auto flags =
        PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS;
    sink_->Connect(SPA_DIRECTION_INPUT, 2, static_cast<pw_stream_flags>(flags));
    output_->Connect(SPA_DIRECTION_OUTPUT, 2,
                     static_cast<pw_stream_flags>(flags | PW_STREAM_FLAG_TRIGGER));
    running_.store(true);
    // A microphone named on the command line is followed by name: while it
    // is away the reference is silence (rather than whatever source the
    // session manager would move the stream to), and it is captured again
    // when it comes back. Without a name the stream follows the default.
    if (!options.mic.empty() && !options.echoCancel) {
      WatchMicrophone();
    } else {
      StartMicrophone();
    }
  }

  ~Live() {
    // The callbacks reach each other's streams: the real-time thread is
    // told to stop using them, and a blocking call into its loop waits
    // out a callback that is running, before any stream goes.
    running_.store(false);
    WaitForDataThread();
    if (registry_ != nullptr) {
      spa_hook_remove(&registryListener_);
      pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    }
    mic_.reset();
    output_.reset();
    sink_.reset();
    // Goes last, since the streams may be linked to the canceller's nodes.
    if (echoCancel_ != nullptr) pw_impl_module_destroy(echoCancel_);
  }

  ControlQueue& controls() { return controls_; }
  const StereoLeveller& leveller() const { return leveller_; }

  // A request of the control socket, answered on the main loop.
  std::string Handle(const std::string& request) { return requests_.Handle(request); }

 private:
  // Returns once a callback that may be running in the real-time thread has
  // ended; later ones see what was stored before.
  void WaitForDataThread() {
    // The function does nothing; the blocking flag is the point. The data loop runs one thing at a
    // time, so by the time it gets to this call, any callback that was running has returned.
    pw_data_loop_invoke(
        pw_context_get_data_loop(connection_.context()),
        [](spa_loop*, bool, std::uint32_t, const void*, std::size_t, void*) { return 0; }, 0,
        nullptr, 0, true, nullptr);
  }

  void StartMicrophone() {
    static const pw_stream_events micEvents = [] {
      pw_stream_events e{};
      e.version = PW_VERSION_STREAM_EVENTS;
      e.process = [](void* data) {
        auto* self = static_cast<Live*>(data);
        if (self->micActive_.load()) CaptureInto(self->mic_->get(), self->ring_);
      };
      return e;
    }();
    // The callback can fire while MicStream is still returning, before mic_ is assigned. The flag
    // is therefore set only afterwards, and the callback checks it before touching mic_.
    mic_ = MicStream(connection_, group_, micTarget_, &micEvents, this);
    micActive_.store(true);
  }

  void StopMicrophone() {
    // The order matters: the flag stops new callbacks from using mic_, the wait lets a running one
    // finish, and only then is the stream destroyed.
    micActive_.store(false);
    WaitForDataThread();
    mic_.reset();
  }

  void WatchMicrophone() {
    static const pw_registry_events events = [] {
      pw_registry_events e{};
      e.version = PW_VERSION_REGISTRY_EVENTS;
      e.global = [](void* data, uint32_t id, uint32_t, const char* type, uint32_t,
                    const spa_dict* props) {
        auto* self = static_cast<Live*>(data);
        if (props == nullptr || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
        const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
        if (name == nullptr || self->micTarget_ != name) return;
        // A removal event carries only the id, so it is noted here for global_remove to compare.
        // The check on mic_ keeps a second announcement from opening another stream.
        self->micNode_ = id;
        if (!self->mic_) self->StartMicrophone();
      };
      e.global_remove = [](void* data, uint32_t id) {
        auto* self = static_cast<Live*>(data);
        if (id != self->micNode_) return;
        self->micNode_ = SPA_ID_INVALID;
        if (self->mic_) self->StopMicrophone();
      };
      return e;
    }();
    // Kept for the life of Live, unlike the registry in WaitForNodes, so that the microphone can
    // leave and return any number of times. A microphone already present is announced as well,
    // which starts the first capture.
    registry_ = pw_core_get_registry(connection_.core(), PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(registry_, &registryListener_, &events, this);
  }

  void LoadEchoCancel(std::string* micTarget, std::string* outputTarget) {
    std::string capture = micTarget->empty() ? "" : " target.object = \"" + *micTarget + "\"";
    std::string playback =
        outputTarget->empty() ? "" : " target.object = \"" + *outputTarget + "\"";
    std::string args =
        "{ library.name = aec/libspa-aec-webrtc"
        " capture.props = { node.name = \"zvk-live-ec-capture\"" +
        capture +
        " }"
        " source.props = { node.name = \"zvk-live-ec-source\" node.passive = true"
        " node.description = \"Noise-adaptive output: echo-cancelled microphone\" }"
        " sink.props = { node.name = \"zvk-live-ec-sink\""
        " node.description = \"Noise-adaptive output: echo reference\" }"
        " playback.props = { node.name = \"zvk-live-ec-playback\"" +
        playback +
        " }"
        // The noise is what the leveller listens for: the canceller is to
        // remove the speakers' sound and leave the room's.
        " aec.args = { webrtc.noise_suppression = false webrtc.high_pass_filter = false"
        " webrtc.gain_control = false } }";
    echoCancel_ = pw_context_load_module(connection_.context(), "libpipewire-module-echo-cancel",
                                         args.c_str(), nullptr);
    if (echoCancel_ == nullptr) {
      throw zvk_host::RunError(std::string("cannot load PipeWire's echo canceller: ") +
                               std::strerror(errno));
    }
    *micTarget = "zvk-live-ec-source";
    *outputTarget = "zvk-live-ec-sink";
    // The session manager links a stream to its target only if it knows the
    // target by then: the canceller's nodes must be listed first.
    if (!WaitForNodes(connection_, {*micTarget, *outputTarget}, 5.0)) {
      throw zvk_host::RunError("PipeWire's echo canceller did not come up");
    }
  }

  // Real-time thread from here on.
  void OnSinkProcess() {
    // Does no processing itself: the programme buffer stays queued on the sink, and the triggered
    // output callback picks it up.
    if (!running_.load()) return;
    if (pw_stream_trigger_process(output_->get()) < 0) {
      // No output to go to: the programme is dropped, not held back.
      pw_buffer* b;
      while ((b = pw_stream_dequeue_buffer(sink_->get())) != nullptr) {
        pw_stream_queue_buffer(sink_->get(), b);
      }
    }
  }

  void OnOutputProcess() {
    if (!running_.load()) return;
    pw_buffer* in = nullptr;
    pw_buffer* b;
    // The newest programme buffer; older ones are recycled.
    while ((b = pw_stream_dequeue_buffer(sink_->get())) != nullptr) {
      if (in != nullptr) pw_stream_queue_buffer(sink_->get(), in);
      in = b;
    }
    pw_buffer* out = pw_stream_dequeue_buffer(output_->get());
    if (out == nullptr) {
      if (in != nullptr) pw_stream_queue_buffer(sink_->get(), in);
      return;
    }
    // Every buffer, plane and size is checked there (graph_buffers.h).
    cycle_.Run(in != nullptr ? in->buffer : nullptr, out->buffer, out->requested);
    if (in != nullptr) pw_stream_queue_buffer(sink_->get(), in);
    pw_stream_queue_buffer(output_->get(), out);
  }

  Connection& connection_;
  StereoLeveller leveller_;
  ControlQueue controls_;
  ReferenceRing ring_;
  OutputCycle cycle_{leveller_, controls_, ring_};
  LiveRequests requests_{kRate, leveller_, controls_};
  pw_impl_module* echoCancel_ = nullptr;
  // Set once all three streams exist, cleared before any goes.
  std::atomic<bool> running_{false};
  std::unique_ptr<Stream> sink_;
  std::unique_ptr<Stream> output_;
  std::unique_ptr<Stream> mic_;
  std::atomic<bool> micActive_{false};  // mic_ exists and may be used
  std::string group_;
  std::string micTarget_;  // the microphone's node name; empty for the default
  pw_registry* registry_ = nullptr;
  spa_hook registryListener_{};
  // SPA_ID_INVALID while the named microphone is away.
  std::uint32_t micNode_ = SPA_ID_INVALID;
};

}  // namespace

int RunLive(const LiveOptions& options, const std::vector<ControlChange>& controls) {
  PipeWire pipewire;
  Connection connection;
  // The instance lock comes first: a second instance stops here, before it
  // makes a node.
  auto server = std::make_unique<ControlServer>(ControlSocketPath());
  auto live = std::make_unique<Live>(connection, options, controls);

  struct SocketContext {
    ControlServer* server;
    Live* live;
  } socketContext{server.get(), live.get()};
  // Serve() never waits on a client, so the main loop (SIGTERM, PipeWire's
  // events) never waits on one either.
  spa_source* socketSource = pw_loop_add_io(
      connection.loop(), server->fd(), SPA_IO_IN, false,
      [](void* data, int, uint32_t) {
        auto* context = static_cast<SocketContext*>(data);
        context->server->Serve(
            [context](const std::string& request) { return context->live->Handle(request); });
      },
      &socketContext);
  bool tty = isatty(STDERR_FILENO) != 0;
  spa_source* meterTimer = nullptr;
  if (!options.quiet) {
    meterTimer = pw_loop_add_timer(
        connection.loop(),
        [](void* data, uint64_t) {
          auto* live = static_cast<Live*>(data);
          std::fprintf(stderr, "\r%s   ", FormatMeter(live->leveller().Reading()).c_str());
          std::fflush(stderr);
        },
        live.get());
    timespec value{0, 200000000}, interval{tty ? 0 : 1, tty ? 200000000 : 0};
    pw_loop_update_timer(connection.loop(), meterTimer, &value, &interval, false);
    std::fprintf(stderr, "zvk-live: \"%s\" is ready; play into it (Ctrl-C stops)\n",
                 kSinkDescription);
  }
  pw_main_loop_run(connection.mainLoop());
  if (meterTimer != nullptr) {
    pw_loop_destroy_source(connection.loop(), meterTimer);
    std::fprintf(stderr, "\n");
  }
  pw_loop_destroy_source(connection.loop(), socketSource);
  live.reset();
  // Losing the server is a failure, so that a service manager restarts it.
  return connection.lost() ? zvk_host::kExitFailure : zvk_host::kExitOk;
}

std::optional<double> MeasureRoom(const LiveOptions& options) {
  PipeWire pipewire;
  Connection connection;
  struct Room {
    std::unique_ptr<Stream> stream;
    double sum = 0.0;
    double frames = 0.0;
    double skip;  // the first frames: the stream settling
  } room;
  room.skip = 0.25 * kRate;
  static const pw_stream_events events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.process = [](void* data) {
      auto* room = static_cast<Room*>(data);
      pw_buffer* b;
      while ((b = pw_stream_dequeue_buffer(room->stream->get())) != nullptr) {
        std::uint32_t frames = 0;
        const float* s = ReadablePlane(b->buffer, 0, &frames);
        if (s != nullptr) {
          for (std::uint32_t i = 0; i < frames; ++i) {
            if (room->skip > 0) {
              room->skip -= 1;
              continue;
            }
            room->sum += static_cast<double>(s[i]) * s[i];
            room->frames += 1;
          }
        }
        pw_stream_queue_buffer(room->stream->get(), b);
      }
    };
    return e;
  }();
  // Measured on the main loop's thread, so the sums need no care.
  pw_properties* p = StreamProperties("zvk-live-calibrate", "Noise-adaptive output: calibration",
                                      "Stream/Input/Audio", "zvk-live-calibrate");
  if (!options.mic.empty()) pw_properties_set(p, PW_KEY_TARGET_OBJECT, options.mic.c_str());
  room.stream = std::make_unique<Stream>(connection, "zvk-live calibration", p, &events, &room);
  room.stream->Connect(
      SPA_DIRECTION_INPUT, 1,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS));
  spa_source* stop = pw_loop_add_timer(
      connection.loop(),
      [](void* data, uint64_t) { pw_main_loop_quit(static_cast<pw_main_loop*>(data)); },
      connection.mainLoop());
  // Time to settle plus the listening time.
  double total = options.seconds + 0.5;
  timespec value{static_cast<time_t>(total),
                 static_cast<long>((total - static_cast<time_t>(total)) * 1e9)};
  timespec none{0, 0};
  pw_loop_update_timer(connection.loop(), stop, &value, &none, false);
  pw_main_loop_run(connection.mainLoop());
  pw_loop_destroy_source(connection.loop(), stop);
  room.stream.reset();
  if (room.frames < 0.25 * kRate) return std::nullopt;
  if (room.sum <= 0.0) return -200.0;
  return 10.0 * std::log10(room.sum / room.frames);
}

}  // namespace zvk_live
