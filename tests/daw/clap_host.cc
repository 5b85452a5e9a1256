/*
 * Loads a CLAP module, makes plugin instances from its factory and runs them with parameter
 * changes as input events. The library has to outlive the instances made from it, because their
 * destructors call into the module's code. The plugin gets back to its instance through two void
 * pointers: host_data for the host extensions and the output list's ctx for pushed events.
 * Process, ProcessStereo and Flush share one event store and one output event array, so they have
 * to run one at a time on an instance. Input events are rebuilt on each such call, while output
 * events pile up until TakeOutEvents empties them.
 */
#include "tests/daw/clap_host.h"

#include <algorithm>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace clap_test {

namespace {

// Changes past this count are cut off without an error: a call with 70 changes sends the first 64.
constexpr std::size_t kMaxEvents = 64;

// Stands in for the restart, process and callback requests alike, so a plugin may make them at any
// time and nothing follows.
void HostRequest(const clap_host_t*) {}

// A borrowed view that the two callbacks below read through ctx. It lives on the caller's stack,
// so it is valid just for the one plugin call it is built for.
struct EventList {
  const clap_event_param_value_t* events;
  std::size_t count;
  const clap_event_header_t* last = nullptr;  // after the changes, when set
};

// With 3 changes and `last` set this says 4, and EventAt then answers index 3 with `last`.
std::uint32_t EventsSize(const clap_input_events_t* list) {
  const EventList& events = *static_cast<const EventList*>(list->ctx);
  return static_cast<std::uint32_t>(events.count + (events.last != nullptr ? 1 : 0));
}
const clap_event_header_t* EventAt(const clap_input_events_t* list, std::uint32_t index) {
  const EventList& events = *static_cast<const EventList*>(list->ctx);
  return index < events.count ? &events.events[index].header : events.last;
}
}  // namespace

// The host extensions, reaching the instance through host_data.
struct HostCalls {
  static ClapInstance& Of(const clap_host_t* host) {
    return *static_cast<ClapInstance*>(host->host_data);
  }
  // Ids count up from 1 and are not reused after an unregister. The period is ignored: a
  // registered timer fires once per RunTimers call, whatever interval the plugin asked for.
  static bool RegisterTimer(const clap_host_t* host, std::uint32_t, clap_id* id) {
    ClapInstance& instance = Of(host);
    *id = instance.nextTimer_++;
    instance.timers_.push_back(*id);
    return true;
  }
  static bool UnregisterTimer(const clap_host_t* host, clap_id id) {
    auto& timers = Of(host).timers_;
    const auto found = std::find(timers.begin(), timers.end(), id);
    if (found == timers.end()) return false;
    timers.erase(found);
    return true;
  }
  // Nothing to do on a rescan or clear, since the host keeps no copy of parameter info or values;
  // Value asks the plugin afresh.
  static void Rescan(const clap_host_t*, clap_param_rescan_flags) {}
  static void Clear(const clap_host_t*, clap_id, clap_param_clear_flags) {}
  // The request is counted and not acted on. A test that wants the flush to happen calls Flush
  // itself.
  static void RequestFlush(const clap_host_t* host) { ++Of(host).flushRequests_; }
  // Keeps value and gesture events; allocates nothing (process calls it).
  static bool Push(const clap_output_events_t* list, const clap_event_header_t* event) {
    ClapInstance& instance = *static_cast<ClapInstance*>(list->ctx);
    // The space is checked first because type numbers have their CLAP meaning in the core space
    // alone. A dropped event still answers true, so the plugin sees no failure when the array is
    // full.
    if (event->space_id != CLAP_CORE_EVENT_SPACE_ID ||
        instance.outEventCount_ == instance.outEvents_.size()) {
      return true;
    }
    // The id and value start as "none", so a gesture keeps 0.0 as its value.
    OutEvent kept{event->type, CLAP_INVALID_ID, 0.0};
    if (event->type == CLAP_EVENT_PARAM_VALUE) {
      const auto* value = reinterpret_cast<const clap_event_param_value_t*>(event);
      kept.id = value->param_id;
      kept.value = value->value;
    } else if (event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
               event->type == CLAP_EVENT_PARAM_GESTURE_END) {
      kept.id = reinterpret_cast<const clap_event_param_gesture_t*>(event)->param_id;
    } else {
      return true;
    }
    instance.outEvents_[instance.outEventCount_++] = kept;
    return true;
  }
  // The tables are static because the plugin may hold on to the returned pointer. Null tells it
  // that the host lacks the extension.
  static const void* Extension(const clap_host_t*, const char* id) {
    static const clap_host_timer_support_t timers{RegisterTimer, UnregisterTimer};
    static const clap_host_params_t params{Rescan, Clear, RequestFlush};
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &timers;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &params;
    return nullptr;
  }
};

namespace {

// In CLAP, -1 for note, port, channel and key means the change applies to the whole plugin. The
// zeroed event leaves the cookie null, so the plugin has to find the parameter by its id.
clap_event_param_value_t ParamEvent(const ParamChange& change) {
  clap_event_param_value_t event{};
  event.header.size = sizeof(event);
  event.header.time = 0;
  event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
  event.header.type = CLAP_EVENT_PARAM_VALUE;
  event.param_id = change.id;
  event.note_id = -1;
  event.port_index = -1;
  event.channel = -1;
  event.key = -1;
  event.value = change.value;
  return event;
}

struct Bytes {
  std::string data;
  std::size_t read = 0;
};

std::int64_t WriteBytes(const clap_ostream_t* stream, const void* buffer, std::uint64_t size) {
  static_cast<Bytes*>(stream->ctx)->data.append(static_cast<const char*>(buffer), size);
  return static_cast<std::int64_t>(size);
}

// Hands the state over in short pieces, as CLAP allows a host to.
std::int64_t ReadBytes(const clap_istream_t* stream, void* buffer, std::uint64_t size) {
  Bytes& bytes = *static_cast<Bytes*>(stream->ctx);
  // A read of 250 stored bytes comes out as 100, 100 and 50 when enough is asked for. The next
  // call gives 0, which is CLAP's end of stream.
  const std::size_t count = std::min<std::size_t>({size, 100, bytes.data.size() - bytes.read});
  std::memcpy(buffer, bytes.data.data() + bytes.read, count);
  bytes.read += count;
  return static_cast<std::int64_t>(count);
}

}  // namespace

std::unique_ptr<ClapLibrary> ClapLibrary::Load(const std::string& path, std::string* error) {
  std::unique_ptr<ClapLibrary> library(new ClapLibrary());
#if defined(_WIN32)
  const std::wstring wide(path.begin(), path.end());
  HMODULE module = LoadLibraryW(wide.c_str());
  library->handle_ = module;
  if (module != nullptr) {
    // GetProcAddress returns a function pointer, but clap_entry is a data symbol, so the cast goes
    // through void*.
    library->entry_ = reinterpret_cast<const clap_plugin_entry_t*>(
        reinterpret_cast<void*>(GetProcAddress(module, "clap_entry")));
  }
#else
  // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a test; RTLD_LOCAL
  // keeps the symbols of two loaded plugins apart.
  library->handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library->handle_ != nullptr) {
    library->entry_ =
        static_cast<const clap_plugin_entry_t*>(dlsym(library->handle_, "clap_entry"));
  }
#endif
  if (library->handle_ == nullptr || library->entry_ == nullptr) {
    *error = "cannot load clap_entry from " + path;
    return nullptr;
  }
  if (!clap_version_is_compatible(library->entry_->clap_version) ||
      !library->entry_->init(path.c_str())) {
    // Cleared so that the destructor skips deinit for an entry that did not start; it still closes
    // the handle.
    library->entry_ = nullptr;
    *error = "the entry of " + path + " refuses to start";
    return nullptr;
  }
  library->factory_ = static_cast<const clap_plugin_factory_t*>(
      library->entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
  if (library->factory_ == nullptr) *error = "no plugin factory in " + path;
  // Without a factory the library is destroyed on return, which runs deinit and unloads the
  // module.
  return library->factory_ != nullptr ? std::move(library) : nullptr;
}

ClapLibrary::~ClapLibrary() {
  // deinit is code inside the module, so it has to run before the unload.
  if (entry_ != nullptr) entry_->deinit();
#if defined(_WIN32)
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
#else
  if (handle_ != nullptr) dlclose(handle_);
#endif
}

std::unique_ptr<ClapInstance> ClapInstance::Create(const ClapLibrary& library,
                                                   std::uint32_t index) {
  std::unique_ptr<ClapInstance> instance(new ClapInstance());
  clap_host_t& host = instance->host_;
  host.clap_version = CLAP_VERSION;
  host.name = "zvk test host";
  host.vendor = "zvk";
  host.url = "";
  host.version = "1";
  // The instance lives on the heap, so this address stays right when the unique_ptr is moved. It
  // is set before create_plugin because the plugin may call the host from then on.
  host.host_data = instance.get();
  host.get_extension = HostCalls::Extension;
  host.request_restart = HostRequest;
  host.request_process = HostRequest;
  host.request_callback = HostRequest;
  const clap_plugin_descriptor_t* descriptor =
      library.factory()->get_plugin_descriptor(library.factory(), index);
  if (descriptor == nullptr) return nullptr;
  instance->plugin_ = library.factory()->create_plugin(library.factory(), &host, descriptor->id);
  if (instance->plugin_ == nullptr) return nullptr;
  // From here a failed return destroys the plugin through ~ClapInstance. Extensions are asked for
  // after init, as CLAP forbids get_extension before it.
  if (!instance->plugin_->init(instance->plugin_)) return nullptr;
  const clap_plugin_t* p = instance->plugin_;
  instance->params_ =
      static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
  instance->ports_ =
      static_cast<const clap_plugin_audio_ports_t*>(p->get_extension(p, CLAP_EXT_AUDIO_PORTS));
  instance->state_ = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
  if (instance->params_ == nullptr || instance->ports_ == nullptr || instance->state_ == nullptr) {
    return nullptr;
  }
  instance->inputPorts_ = instance->ports_->count(p, true);
  instance->events_.resize(kMaxEvents);
  return instance;
}

ClapInstance::~ClapInstance() {
  if (plugin_ == nullptr) return;
  Deactivate();
  plugin_->destroy(plugin_);
}

bool ClapInstance::Activate(double rate, std::uint32_t maxFrames) {
  // CLAP has no call for changing the rate of an active plugin, so a second Activate goes through
  // a full stop first.
  Deactivate();
  active_ = plugin_->activate(plugin_, rate, 1, maxFrames) && plugin_->start_processing(plugin_);
  return active_;
}

// Undoes Activate in reverse order. The flag makes repeated calls harmless and lets Activate and
// the destructor call this without checking.
void ClapInstance::Deactivate() {
  if (!active_) return;
  plugin_->stop_processing(plugin_);
  plugin_->deactivate(plugin_);
  active_ = false;
}

bool ClapInstance::Process(const float* main, const float* sidechain, float* output,
                           std::uint32_t frames, const std::vector<ParamChange>& changes) {
  eventCount_ = std::min(changes.size(), events_.size());
  for (std::size_t i = 0; i < eventCount_; ++i) events_[i] = ParamEvent(changes[i]);
  EventList list{events_.data(), eventCount_, alsoSend_};
  const clap_input_events_t in{&list, EventsSize, EventAt};
  const clap_output_events_t out{this, HostCalls::Push};

  // CLAP's buffer type holds non-const pointers for inputs as well, hence the casts.
  float* inputs[2] = {const_cast<float*>(main), const_cast<float*>(sidechain)};
  float* outputs[1] = {output};
  clap_audio_buffer_t inputBuffers[2] = {{&inputs[0], nullptr, 1, 0, 0},
                                         {&inputs[1], nullptr, 1, 0, 0}};
  clap_audio_buffer_t outputBuffer = {outputs, nullptr, 1, 0, 0};
  clap_process_t process{};
  // -1 tells the plugin that the host has no steady sample clock.
  process.steady_time = -1;
  process.frames_count = frames;
  process.audio_inputs = inputBuffers;
  // The count taken in Create decides what is announced: with 1 the sidechain buffer is built but
  // not offered, so `sidechain` may then be null.
  process.audio_inputs_count = inputPorts_;
  process.audio_outputs = &outputBuffer;
  process.audio_outputs_count = 1;
  process.in_events = &in;
  process.out_events = &out;
  // Other statuses, such as sleep or tail, count as false too, not just an error.
  return plugin_->process(plugin_, &process) == CLAP_PROCESS_CONTINUE;
}

bool ClapInstance::ProcessStereo(const float* const main[2], const float* const sidechain[2],
                                 std::uint32_t sidechainChannels, float* const output[2],
                                 std::uint32_t frames, const std::vector<ParamChange>& changes) {
  eventCount_ = std::min(changes.size(), events_.size());
  for (std::size_t i = 0; i < eventCount_; ++i) events_[i] = ParamEvent(changes[i]);
  EventList list{events_.data(), eventCount_, alsoSend_};
  const clap_input_events_t in{&list, EventsSize, EventAt};
  const clap_output_events_t out{this, HostCalls::Push};

  float* mainChannels[2] = {const_cast<float*>(main[0]), const_cast<float*>(main[1])};
  // Both entries are read even when sidechainChannels is 0, so `sidechain` has to point to two
  // pointers, though these may be null.
  float* sideChannels[2] = {const_cast<float*>(sidechain[0]), const_cast<float*>(sidechain[1])};
  float* outputs[2] = {output[0], output[1]};
  clap_audio_buffer_t inputBuffers[2] = {{mainChannels, nullptr, 2, 0, 0},
                                         {sideChannels, nullptr, sidechainChannels, 0, 0}};
  clap_audio_buffer_t outputBuffer = {outputs, nullptr, 2, 0, 0};
  clap_process_t process{};
  process.steady_time = -1;
  process.frames_count = frames;
  process.audio_inputs = inputBuffers;
  process.audio_inputs_count = inputPorts_;
  process.audio_outputs = &outputBuffer;
  process.audio_outputs_count = 1;
  process.in_events = &in;
  process.out_events = &out;
  return plugin_->process(plugin_, &process) == CLAP_PROCESS_CONTINUE;
}

void ClapInstance::Flush(const std::vector<ParamChange>& changes) {
  eventCount_ = std::min(changes.size(), events_.size());
  for (std::size_t i = 0; i < eventCount_; ++i) events_[i] = ParamEvent(changes[i]);
  // `last` stays null here, so the AlsoSend event goes out with process calls and not with a
  // flush.
  EventList list{events_.data(), eventCount_};
  const clap_input_events_t in{&list, EventsSize, EventAt};
  const clap_output_events_t out{this, HostCalls::Push};
  params_->flush(plugin_, &in, &out);
}

void ClapInstance::RunTimers() {
  const auto* support = static_cast<const clap_plugin_timer_support_t*>(
      plugin_->get_extension(plugin_, CLAP_EXT_TIMER_SUPPORT));
  if (support == nullptr) return;
  // Because of the copy, a timer registered during this round first fires in the next one.
  const std::vector<clap_id> timers = timers_;  // a timer may unregister itself
  for (clap_id id : timers) support->on_timer(plugin_, id);
}

std::vector<OutEvent> ClapInstance::TakeOutEvents() {
  std::vector<OutEvent> events(outEvents_.begin(), outEvents_.begin() + outEventCount_);
  // The array is reused from the start; old entries stay in it until overwritten.
  outEventCount_ = 0;
  return events;
}

double ClapInstance::Value(clap_id id) const {
  double value = 0.0;
  // The answer is dropped, so an id the plugin refuses without writing reads as 0.0. Tests of the
  // refusal itself call params() directly.
  params_->get_value(plugin_, id, &value);
  return value;
}

std::string ClapInstance::SaveState() const {
  Bytes bytes;
  const clap_ostream_t stream{&bytes, WriteBytes};
  // A failed save comes back as an empty string, which is what callers test for.
  return state_->save(plugin_, &stream) ? bytes.data : std::string();
}

bool ClapInstance::LoadState(const std::string& data) {
  Bytes bytes{data};
  const clap_istream_t stream{&bytes, ReadBytes};
  return state_->load(plugin_, &stream);
}

}  // namespace clap_test
