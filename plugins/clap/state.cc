// The state extension: the controls in the saved layout of saved_state.h,
// through the host's streams, which may take or give fewer bytes per call
// than asked for. Main thread: it reads and sets the core's atomic values
// only.
#include <clap/ext/state.h>

#include "plugins/clap/extensions.h"
#include "plugins/clap/plugin.h"
#include "plugins/clap/saved_state.h"

namespace zvk_clap {

namespace {

zvk_daw::DawProcessor* CoreOf(const clap_plugin_t* plugin) {
  ClapPlugin* instance = ClapPlugin::Of(plugin);
  return instance != nullptr ? instance->core() : nullptr;
}

// True only when the stream took every byte; a write that fails or takes
// nothing ends it.
bool WriteAll(const clap_ostream_t* stream, const char* bytes, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const std::int64_t written = stream->write(stream, bytes + done, size - done);
    if (written <= 0 || static_cast<std::uint64_t>(written) > size - done) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

bool Save(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
  zvk_daw::DawProcessor* core = CoreOf(plugin);
  if (core == nullptr || stream == nullptr || stream->write == nullptr) return false;
  char bytes[kSavedStateCapacity];
  const std::size_t size = WriteSavedState(core->Controls(), bytes, sizeof bytes);
  return size > 0 && WriteAll(stream, bytes, size);
}

bool Load(const clap_plugin_t* plugin, const clap_istream_t* stream) {
  zvk_daw::DawProcessor* core = CoreOf(plugin);
  if (core == nullptr || stream == nullptr || stream->read == nullptr) return false;
  // One byte more than any state, to tell a longer stream from a full one.
  char bytes[kSavedStateCapacity + 1];
  std::size_t size = 0;
  for (;;) {
    const std::size_t room = sizeof bytes - size;
    if (room == 0) return false;
    const std::int64_t read = stream->read(stream, bytes + size, room);
    if (read < 0 || static_cast<std::uint64_t>(read) > room) return false;
    if (read == 0) break;
    size += static_cast<std::size_t>(read);
  }
  zvk_daw::ControlValues values{};
  if (!ReadSavedState(std::string_view(bytes, size), &values)) return false;
  core->SetControls(values);
  return true;
}

}  // namespace

const clap_plugin_state_t kStateExtension = {Save, Load};

}  // namespace zvk_clap
