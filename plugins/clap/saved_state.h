// The CLAP plugins' saved state as a host stores it in its projects. Earlier
// builds wrote it through a plugin framework, and projects hold that layout,
// so it stays byte for byte: NUL-terminated strings in two sections, then a
// 0xFE byte and a NUL.
//
//   "__dpf_state_begin__" "zvktech-state" <the state text of daw_state.h>
//   "__dpf_state_end__"
//   "__dpf_parameters_begin__" then, per control in id order, its symbol
//   ("dpf_bypass" for id 0) and its host value as a whole number
//   "__dpf_parameters_end__" 0xFE
//
// The two sections say the same thing twice. Reading is strict and whole:
// the layout exactly as written, a state text daw_state.h accepts, every
// control in the second section once, in order, agreeing with the text.
// Anything else (cut short, damaged, of another version) is refused.
#pragma once

#include <cstddef>
#include <string_view>

#include "plugins/daw/daw_state.h"

namespace zvk_clap {

// Fits the longest state WriteSavedState produces (saved_state.cc proves it).
inline constexpr std::size_t kSavedStateCapacity = 2048;

// Returns the length written, 0 when `capacity` is too small.
std::size_t WriteSavedState(const zvk_daw::ControlValues& values, char* out, std::size_t capacity);
// Fills `values` only when `bytes` is a whole, valid state.
bool ReadSavedState(std::string_view bytes, zvk_daw::ControlValues* values);

}  // namespace zvk_clap
