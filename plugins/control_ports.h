// The plugins' control ports: one row per host parameter 0 to 14, in id
// order, taken from the parameter table. Both plugin formats and the
// generated LV2 description read these rows.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "interface/parameter_table.h"

namespace zvk_plugins {

using zvk_parameters::Kind;

struct ControlPort {
  std::uint32_t id;         // the module's parameter id
  std::string_view symbol;  // zvk-process's parameter name with '_' for '-'
  std::string_view name;
  Kind kind;
  std::int32_t minimum;
  std::int32_t maximum;
  std::int32_t defaultValue;  // what the module reads back after Initialize
};

// An LV2 symbol is a C identifier: the parameter's name with '_' for '-'.
struct SymbolText {
  char text[32];
  std::size_t size;
  constexpr std::string_view View() const { return {text, size}; }
};

constexpr SymbolText MakeSymbol(std::string_view name) {
  SymbolText symbol{};
  for (char c : name) symbol.text[symbol.size++] = c == '-' ? '_' : c;
  return symbol;
}

inline constexpr std::array<SymbolText, kEngineParameterCount> kControlSymbols = [] {
  std::array<SymbolText, kEngineParameterCount> symbols{};
  for (std::uint32_t i = 0; i < kEngineParameterCount; ++i) {
    symbols[i] = MakeSymbol(zvk_parameters::kParameters[i].name);
  }
  return symbols;
}();

// The engine's parameters, 0 to 14, as the parameter table gives them.
inline constexpr std::array<ControlPort, kEngineParameterCount> kControlPorts = [] {
  std::array<ControlPort, kEngineParameterCount> ports{};
  for (std::uint32_t i = 0; i < kEngineParameterCount; ++i) {
    const zvk_parameters::Descriptor& p = zvk_parameters::kParameters[i];
    ports[i] = {p.id,          kControlSymbols[i].View(), p.label, p.kind, p.minimum, p.maximum,
                p.defaultValue};
  }
  return ports;
}();

inline constexpr std::uint32_t kControlCount = kControlPorts.size();

constexpr bool ControlRowsFollowIds() {
  for (std::uint32_t i = 0; i < kControlCount; ++i) {
    if (kControlPorts[i].id != i) return false;
  }
  return true;
}
static_assert(ControlRowsFollowIds(), "kControlPorts is indexed by parameter id");

// The integer a port's value sets: NaN gives the default, values outside
// the range are clamped to it, switches are on above zero (as LV2 toggles
// are), everything else is rounded to the nearest whole number.
std::int32_t ControlValue(const ControlPort& port, float value);

}  // namespace zvk_plugins
