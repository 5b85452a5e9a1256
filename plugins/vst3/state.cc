#include "plugins/vst3/state.h"

#include <string_view>

namespace zvk_vst3 {

bool WriteState(v3_bstream** stream, const zvk_daw::ControlValues& values) {
  if (stream == nullptr) return false;
  char text[zvk_daw::kStateCapacity];
  const std::size_t size = zvk_daw::WriteState(values, text, sizeof text);
  std::int32_t written = 0;
  return size > 0 &&
         v3_cpp_obj(stream)->write(stream, text, static_cast<std::int32_t>(size), &written) ==
             V3_OK &&
         written == static_cast<std::int32_t>(size);
}

bool ReadState(v3_bstream** stream, zvk_daw::ControlValues* values, bool* empty) {
  if (stream == nullptr) return false;
  // One byte more than any state, to tell a longer stream from a full one.
  char text[zvk_daw::kStateCapacity + 1];
  std::int32_t size = 0;
  // A stream may hand out fewer bytes per read than asked for; 0 is its end.
  while (size < static_cast<std::int32_t>(sizeof text)) {
    const std::int32_t room = static_cast<std::int32_t>(sizeof text) - size;
    std::int32_t read = 0;
    if (v3_cpp_obj(stream)->read(stream, text + size, room, &read) != V3_OK) return false;
    if (read <= 0) break;
    if (read > room) return false;
    size += read;
  }
  if (empty != nullptr) *empty = size == 0;
  if (size > static_cast<std::int32_t>(zvk_daw::kStateCapacity)) return false;
  return zvk_daw::ReadState(std::string_view(text, static_cast<std::size_t>(size)), values);
}

}  // namespace zvk_vst3
