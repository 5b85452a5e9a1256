// The CLAP entry the plugins export: the framework's own, renamed to
// zvk_dpf_clap_entry where its wrapper is compiled, with three changes: its
// state extension; reset, which the framework's wrapper leaves empty and
// which here returns the plugin to a fresh state; and the host's events,
// which are checked before the framework reads them.
//
// The framework stores a parameter event's value at the event's parameter
// id without a range check, so a host event with an unknown id writes
// outside its tables. Process and the parameter flush hand it a view of the
// host's events in which every event it could misread (null, not of the
// core event space, a parameter event of the wrong size or an unknown id)
// is replaced by one the framework ignores.
//
// The framework's state loader parses the host's stream in the pieces the
// host hands it, and when a piece shorter than its buffer ends inside a key
// or a value it tests one byte past the piece, stack memory it never wrote:
// a host that returns short reads, as CLAP allows, can see a good state
// refused or misread. Here the whole stream is read first and handed over
// in pieces as long as the framework asks for.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "plugin_reset.h"
#include "src/clap/entry.h"
#include "src/clap/ext/params.h"
#include "src/clap/ext/state.h"
#include "src/clap/plugin-factory.h"

extern "C" const clap_plugin_entry_t zvk_dpf_clap_entry;

namespace {

// The plugins' states are a few hundred bytes; anything past this is not one.
constexpr std::size_t kLargestState = 1 << 20;

// The framework's factory and extension lookup are the same for every
// instance; they are set on the main thread before any instance is used.
const clap_plugin_factory_t* frameworkFactory = nullptr;
const void* (*frameworkGetExtension)(const clap_plugin_t*, const char*) = nullptr;

const clap_plugin_state_t* FrameworkState(const clap_plugin_t* plugin) {
  return static_cast<const clap_plugin_state_t*>(frameworkGetExtension(plugin, CLAP_EXT_STATE));
}

struct HeldState {
  const std::string& bytes;
  std::size_t read;
};

std::int64_t ReadHeld(const clap_istream_t* stream, void* buffer, std::uint64_t size) {
  HeldState& held = *static_cast<HeldState*>(stream->ctx);
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, held.bytes.size() - held.read));
  std::memcpy(buffer, held.bytes.data() + held.read, count);
  held.read += count;
  return static_cast<std::int64_t>(count);
}

bool SaveState(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
  return FrameworkState(plugin)->save(plugin, stream);
}

bool LoadState(const clap_plugin_t* plugin, const clap_istream_t* stream) {
  std::string bytes;
  char piece[4096];
  for (;;) {
    const std::int64_t got = stream->read(stream, piece, sizeof piece);
    if (got < 0 || static_cast<std::uint64_t>(got) > sizeof piece) return false;
    if (got == 0) break;
    if (bytes.size() + static_cast<std::size_t>(got) > kLargestState) return false;
    bytes.append(piece, static_cast<std::size_t>(got));
  }
  HeldState held{bytes, 0};
  const clap_istream_t whole{&held, ReadHeld};
  return FrameworkState(plugin)->load(plugin, &whole);
}

const clap_plugin_state_t kState = {SaveState, LoadState};

// Which plugin object belongs to which of the framework's plugin records:
// written on the main thread when an instance is made or destroyed, read
// by reset on the audio thread, without a lock. A host with more instances
// of one plugin file at once than this gets the framework's empty reset
// for the rest.
constexpr std::size_t kMaxInstances = 256;
std::array<std::atomic<const void*>, kMaxInstances> records{};
std::array<std::atomic<void*>, kMaxInstances> objects{};
void (*frameworkDestroy)(const clap_plugin_t*) = nullptr;

void Remember(const void* record, void* object) {
  for (std::size_t i = 0; i < kMaxInstances; ++i) {
    if (records[i].load(std::memory_order_relaxed) != nullptr) continue;
    objects[i].store(object, std::memory_order_relaxed);
    records[i].store(record, std::memory_order_release);
    return;
  }
}

std::size_t SlotOf(const void* record) {
  for (std::size_t i = 0; i < kMaxInstances; ++i) {
    if (records[i].load(std::memory_order_acquire) == record) return i;
  }
  return kMaxInstances;
}

void Reset(const clap_plugin_t* plugin) {
  const std::size_t slot = SlotOf(plugin->plugin_data);
  if (slot < kMaxInstances) zvk_daw_dpf::ResetPlugin(objects[slot].load(std::memory_order_relaxed));
}

void Destroy(const clap_plugin_t* plugin) {
  const std::size_t slot = SlotOf(plugin->plugin_data);
  if (slot < kMaxInstances) records[slot].store(nullptr, std::memory_order_release);
  frameworkDestroy(plugin);
}

// The host's events as the framework may read them.
clap_process_status (*frameworkProcess)(const clap_plugin_t*, const clap_process_t*) = nullptr;

const clap_plugin_params_t* FrameworkParams(const clap_plugin_t* plugin) {
  return static_cast<const clap_plugin_params_t*>(frameworkGetExtension(plugin, CLAP_EXT_PARAMS));
}

// An event the framework reads and ignores.
constexpr clap_event_header_t kIgnoredEvent = {sizeof(clap_event_header_t), 0,
                                               CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_CHOKE, 0};

struct CheckedEvents {
  const clap_input_events_t* host;
  std::uint32_t parameterCount;
};

std::uint32_t CheckedSize(const clap_input_events_t* list) {
  const CheckedEvents& checked = *static_cast<const CheckedEvents*>(list->ctx);
  return checked.host->size(checked.host);
}

const clap_event_header_t* CheckedEvent(const clap_input_events_t* list, std::uint32_t index) {
  const CheckedEvents& checked = *static_cast<const CheckedEvents*>(list->ctx);
  const clap_event_header_t* event = checked.host->get(checked.host, index);
  if (event == nullptr || event->space_id != CLAP_CORE_EVENT_SPACE_ID) return &kIgnoredEvent;
  if (event->type != CLAP_EVENT_PARAM_VALUE) return event;
  if (event->size != sizeof(clap_event_param_value_t)) return &kIgnoredEvent;
  const auto* value = reinterpret_cast<const clap_event_param_value_t*>(event);
  return value->param_id < checked.parameterCount ? event : &kIgnoredEvent;
}

std::uint32_t ParameterCount(const clap_plugin_t* plugin) {
  const clap_plugin_params_t* params = FrameworkParams(plugin);
  return params != nullptr ? params->count(plugin) : 0;
}

clap_process_status Process(const clap_plugin_t* plugin, const clap_process_t* process) {
  if (process == nullptr || process->in_events == nullptr) return frameworkProcess(plugin, process);
  CheckedEvents checked{process->in_events, ParameterCount(plugin)};
  const clap_input_events_t events{&checked, CheckedSize, CheckedEvent};
  clap_process_t view = *process;
  view.in_events = &events;
  return frameworkProcess(plugin, &view);
}

void FlushParams(const clap_plugin_t* plugin, const clap_input_events_t* in,
                 const clap_output_events_t* out) {
  const clap_plugin_params_t* params = FrameworkParams(plugin);
  if (in == nullptr) return params->flush(plugin, in, out);
  CheckedEvents checked{in, params->count(plugin)};
  const clap_input_events_t events{&checked, CheckedSize, CheckedEvent};
  params->flush(plugin, &events, out);
}

// The framework's parameter extension with the flush checked.
std::uint32_t ParamsCount(const clap_plugin_t* plugin) { return ParameterCount(plugin); }
bool ParamsInfo(const clap_plugin_t* plugin, std::uint32_t index, clap_param_info_t* info) {
  return FrameworkParams(plugin)->get_info(plugin, index, info);
}
bool ParamsValue(const clap_plugin_t* plugin, clap_id id, double* value) {
  return FrameworkParams(plugin)->get_value(plugin, id, value);
}
bool ParamsToText(const clap_plugin_t* plugin, clap_id id, double value, char* text,
                  std::uint32_t size) {
  return FrameworkParams(plugin)->value_to_text(plugin, id, value, text, size);
}
bool ParamsFromText(const clap_plugin_t* plugin, clap_id id, const char* text, double* value) {
  return FrameworkParams(plugin)->text_to_value(plugin, id, text, value);
}
const clap_plugin_params_t kParams = {ParamsCount,  ParamsInfo,     ParamsValue,
                                      ParamsToText, ParamsFromText, FlushParams};

const void* GetExtension(const clap_plugin_t* plugin, const char* id) {
  if (std::strcmp(id, CLAP_EXT_STATE) == 0) {
    return FrameworkState(plugin) != nullptr ? &kState : nullptr;
  }
  if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) {
    return FrameworkParams(plugin) != nullptr ? &kParams : nullptr;
  }
  return frameworkGetExtension(plugin, id);
}

std::uint32_t PluginCount(const clap_plugin_factory_t*) {
  return frameworkFactory->get_plugin_count(frameworkFactory);
}

const clap_plugin_descriptor_t* PluginDescriptor(const clap_plugin_factory_t*,
                                                 std::uint32_t index) {
  return frameworkFactory->get_plugin_descriptor(frameworkFactory, index);
}

const clap_plugin_t* CreatePlugin(const clap_plugin_factory_t*, const clap_host_t* host,
                                  const char* id) {
  const clap_plugin_t* plugin = frameworkFactory->create_plugin(frameworkFactory, host, id);
  if (plugin == nullptr) return nullptr;
  // The framework allocates each plugin record itself and reads only its
  // plugin_data, so its entries can be swapped in place.
  frameworkGetExtension = plugin->get_extension;
  frameworkDestroy = plugin->destroy;
  clap_plugin_t* record = const_cast<clap_plugin_t*>(plugin);
  record->get_extension = GetExtension;
  frameworkProcess = plugin->process;
  record->process = Process;
  // The framework made the plugin object while it made this record.
  if (void* object = zvk_daw_dpf::TakeLastCreatedPlugin()) {
    Remember(plugin->plugin_data, object);
    record->reset = Reset;
    record->destroy = Destroy;
  }
  return plugin;
}

const clap_plugin_factory_t kFactory = {PluginCount, PluginDescriptor, CreatePlugin};

bool Init(const char* path) { return zvk_dpf_clap_entry.init(path); }

void Deinit() { zvk_dpf_clap_entry.deinit(); }

const void* GetFactory(const char* id) {
  const void* factory = zvk_dpf_clap_entry.get_factory(id);
  if (factory == nullptr || std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) != 0) return factory;
  frameworkFactory = static_cast<const clap_plugin_factory_t*>(factory);
  return &kFactory;
}

}  // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION, Init, Deinit,
                                                               GetFactory};
