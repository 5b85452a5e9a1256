// The saved state of a DAW plugin and its factory presets: the module's
// integers for the fifteen controls. The state is text, one control a
// line under a versioned first line and closed by "end":
//
//   zvktech-state 1
//   engine-enable 1
//   input-gain-db 0
//   ...
//   reference-divisor 1
//   end
//
// Reading is strict: every control once, in id order, an integer within
// its control range, nothing after "end". Anything else is refused whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "host/presets.h"
#include "plugins/daw/daw_parameters.h"

namespace zvk_daw {

using ControlValues = zvk_host::ControlValues;
using zvk_host::DefaultControlValues;
using Preset = zvk_host::Preset;

inline constexpr std::string_view kStateHeader = "zvktech-state 1\n";
// The longest state WriteState produces fits in this many bytes.
inline constexpr std::size_t kStateCapacity = 1024;

// Writes the state; returns its length, or 0 when `capacity` is too small.
std::size_t WriteState(const ControlValues& values, char* out, std::size_t capacity);
// Fills `values` only when `state` is a whole, valid state.
bool ReadState(std::string_view state, ControlValues* values);

// The factory presets, the host layer's table that every front end offers.
inline std::span<const Preset> FactoryPresets() { return zvk_host::kPresets; }

}  // namespace zvk_daw
