/*
 * Turns control values into the bytes a host stores in its projects, and back. WriteSavedState
 * appends the pieces of one fixed layout in order and gives 0 as soon as one does not fit.
 * ReadSavedState walks the same sequence from the front, the Take helpers consuming what they
 * match, so the two functions must change together. Both derive the second section's numbers
 * through HostNumber, which lets reading check one section against the other.
 */
#include "plugins/clap/saved_state.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace zvk_clap {

namespace {

using namespace std::string_view_literals;

// The sv suffix counts the written NUL into the length. A view built from the plain literal would
// stop before it, and the strings would lose their separators.
constexpr std::string_view kStateBegin = "__dpf_state_begin__\0"sv;
constexpr std::string_view kStateKey = "zvktech-state\0"sv;
constexpr std::string_view kStateEnd = "__dpf_state_end__\0"sv;
constexpr std::string_view kParametersBegin = "__dpf_parameters_begin__\0"sv;
constexpr std::string_view kParametersEnd = "__dpf_parameters_end__\0"sv;
constexpr std::string_view kTerminator = "\xfe\0"sv;
// The bypass control's symbol in the second section.
constexpr std::string_view kBypassSymbol = "dpf_bypass";
// The longest whole number a control's value prints as, with its sign.
constexpr std::size_t kNumberCapacity = 11;

constexpr std::string_view SymbolOf(std::uint32_t id) {
  return id == ParamEngineEnable ? kBypassSymbol : zvk_daw::kDawParameters[id].symbol;
}

// Adds up the worst case of the pieces WriteSavedState puts, the bare 1s being NULs. A longer
// symbol or state text that outgrows kSavedStateCapacity then stops the build at the assert below.
constexpr std::size_t LongestSavedState() {
  std::size_t size = kStateBegin.size() + kStateKey.size() + zvk_daw::kStateCapacity + 1 +
                     kStateEnd.size() + kParametersBegin.size() + kParametersEnd.size() +
                     kTerminator.size();
  for (std::uint32_t id = 0; id < zvk_daw::kControlCount; ++id) {
    size += SymbolOf(id).size() + 1 + kNumberCapacity + 1;
  }
  return size;
}
static_assert(LongestSavedState() <= kSavedStateCapacity);

// The host value of a control, as the second section holds it.
std::int32_t HostNumber(std::uint32_t id, std::int32_t moduleValue) {
  return static_cast<std::int32_t>(zvk_daw::HostValue(id, moduleValue));
}

// Takes `expected` off the front of `bytes`.
bool Take(std::string_view* bytes, std::string_view expected) {
  // substr shortens its result when fewer bytes remain, so cut-off input compares unequal and
  // remove_prefix never runs past the end.
  if (bytes->substr(0, expected.size()) != expected) return false;
  bytes->remove_prefix(expected.size());
  return true;
}

// Takes the string up to the next NUL, and the NUL.
bool TakeString(std::string_view* bytes, std::string_view* text) {
  const std::size_t end = bytes->find('\0');
  if (end == std::string_view::npos) return false;
  *text = bytes->substr(0, end);
  bytes->remove_prefix(end + 1);
  return true;
}

bool TakeNumber(std::string_view* bytes, std::int32_t* number) {
  std::string_view text;
  if (!TakeString(bytes, &text) || text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *number);
  // The whole text must be the number: for 12x the parse stops at the x, short of the end, and
  // false comes back.
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::size_t WriteSavedState(const zvk_daw::ControlValues& values, char* out, std::size_t capacity) {
  if (out == nullptr) return 0;
  std::size_t size = 0;
  const auto put = [&](std::string_view text) {
    if (size + text.size() > capacity) return false;
    std::memcpy(out + size, text.data(), text.size());
    size += text.size();
    return true;
  };
  char text[zvk_daw::kStateCapacity];
  const std::size_t textSize = zvk_daw::WriteState(values, text, sizeof text);
  if (textSize == 0 || !put(kStateBegin) || !put(kStateKey) || !put({text, textSize}) ||
      !put("\0"sv) || !put(kStateEnd) || !put(kParametersBegin)) {
    return 0;
  }
  for (std::uint32_t id = 0; id < zvk_daw::kControlCount; ++id) {
    char number[kNumberCapacity];
    // The longest value, -2147483648, takes exactly these 11 characters, so the conversion cannot
    // run out of room.
    const auto result = std::to_chars(number, number + sizeof number, HostNumber(id, values[id]));
    if (!put(SymbolOf(id)) || !put("\0"sv) ||
        !put({number, static_cast<std::size_t>(result.ptr - number)}) || !put("\0"sv)) {
      return 0;
    }
  }
  return put(kParametersEnd) && put(kTerminator) ? size : 0;
}

bool ReadSavedState(std::string_view bytes, zvk_daw::ControlValues* values) {
  std::string_view text;
  // Filled apart from `values`, so a failure further on leaves the caller's controls alone.
  zvk_daw::ControlValues read{};
  if (values == nullptr || !Take(&bytes, kStateBegin) || !Take(&bytes, kStateKey) ||
      !TakeString(&bytes, &text) || !zvk_daw::ReadState(text, &read) || !Take(&bytes, kStateEnd) ||
      !Take(&bytes, kParametersBegin)) {
    return false;
  }
  for (std::uint32_t id = 0; id < zvk_daw::kControlCount; ++id) {
    std::string_view symbol;
    std::int32_t number = 0;
    if (!TakeString(&bytes, &symbol) || symbol != SymbolOf(id) || !TakeNumber(&bytes, &number) ||
        number != HostNumber(id, read[id])) {
      return false;
    }
  }
  // Compares all that is left, so bytes after the terminator are refused too.
  if (!Take(&bytes, kParametersEnd) || bytes != kTerminator) return false;
  *values = read;
  return true;
}

}  // namespace zvk_clap
