// VST3 strings are UTF-16 in fixed arrays; everything written here is ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zvk_vst3 {

// Copies `text` with a terminating zero, cut to fit `capacity` units.
inline void CopyUtf16(std::string_view text, std::int16_t* target, std::size_t capacity) {
  std::size_t i = 0;
  for (; i + 1 < capacity && i < text.size(); ++i) target[i] = static_cast<std::int16_t>(text[i]);
  target[i] = 0;
}

template <std::size_t N>
void CopyUtf16(std::string_view text, std::int16_t (&target)[N]) {
  CopyUtf16(text, target, N);
}

template <std::size_t N>
void CopyAscii(std::string_view text, char (&target)[N]) {
  std::size_t i = 0;
  for (; i + 1 < N && i < text.size(); ++i) target[i] = text[i];
  target[i] = 0;
}

}  // namespace zvk_vst3
