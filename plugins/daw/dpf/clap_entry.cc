// The CLAP entry the plugins export: the framework's own, renamed to
// zvk_dpf_clap_entry where its wrapper is compiled, with two changes: its
// state extension, and reset, which the framework's wrapper leaves empty
// and which here returns the plugin to a fresh state.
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

const void* GetExtension(const clap_plugin_t* plugin, const char* id) {
  if (std::strcmp(id, CLAP_EXT_STATE) == 0) {
    return FrameworkState(plugin) != nullptr ? &kState : nullptr;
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
