/*
 * Writes and reads the controls as text, both walking the parameter table in id order, so renaming
 * or reordering its rows changes the format. WriteState appends piece by piece within the
 * capacity; ReadState consumes lines from the front into a local array and copies it out at the
 * end.
 */
#include "plugins/daw/daw_state.h"

#include <charconv>
#include <cstring>

namespace zvk_daw {

namespace {

constexpr std::string_view kStateEnd = "end\n";

// Reads "NAME VALUE\n" at the front of `state` into `value`.
bool ReadLine(std::string_view* state, std::string_view name, std::int32_t* value) {
  std::string_view s = *state;
  // The size test keeps s[name.size()] in bounds; the space test stops a name from matching a
  // longer one that begins with it.
  if (s.size() <= name.size() || s.substr(0, name.size()) != name || s[name.size()] != ' ') {
    return false;
  }
  s.remove_prefix(name.size() + 1);
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), *value);
  // Testing for the end comes before reading *end. "1.5" stops at the point and is refused.
  if (error != std::errc() || end == s.data() + s.size() || *end != '\n') return false;
  s.remove_prefix(static_cast<std::size_t>(end - s.data()) + 1);
  *state = s;
  return true;
}

}  // namespace

std::size_t WriteState(const ControlValues& values, char* out, std::size_t capacity) {
  std::size_t size = 0;
  const auto put = [&](std::string_view text) {
    // Nothing is written past capacity, but earlier pieces remain in `out` after a failure.
    if (size + text.size() > capacity) return false;
    std::memcpy(out + size, text.data(), text.size());
    size += text.size();
    return true;
  };
  if (out == nullptr || !put(kStateHeader)) return 0;
  for (std::uint32_t i = 0; i < kControlCount; ++i) {
    // The longest 32-bit integer, -2147483648, takes 11 characters, so to_chars has room.
    char number[16];
    const auto result = std::to_chars(number, number + sizeof(number), values[i]);
    if (!put(zvk_parameters::kParameters[i].name) || !put(" ") ||
        !put({number, static_cast<std::size_t>(result.ptr - number)}) || !put("\n")) {
      return 0;
    }
  }
  return put(kStateEnd) ? size : 0;
}

bool ReadState(std::string_view state, ControlValues* values) {
  if (values == nullptr || state.substr(0, kStateHeader.size()) != kStateHeader) return false;
  state.remove_prefix(kStateHeader.size());
  ControlValues read{};
  for (std::uint32_t i = 0; i < kControlCount; ++i) {
    const zvk_parameters::Descriptor& p = zvk_parameters::kParameters[i];
    if (!ReadLine(&state, p.name, &read[i])) return false;
    if (read[i] < p.minimum || read[i] > p.maximum) return false;
  }
  if (state != kStateEnd) return false;
  *values = read;
  return true;
}

}  // namespace zvk_daw
