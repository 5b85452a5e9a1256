#include "host/parameter_table.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace zvk_host {
namespace {

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// The name without its trailing unit word, or the name itself.
std::string_view ShortName(std::string_view name) {
  for (std::string_view unit : {std::string_view("-db"), std::string_view("-percent")}) {
    if (name.size() > unit.size() && name.ends_with(unit)) {
      return name.substr(0, name.size() - unit.size());
    }
  }
  return name;
}

}  // namespace

const ParameterInfo* FindParameter(std::string_view key) {
  if (AllDigits(key)) {
    // Digits only: an id. Long digit strings are simply unknown ids.
    if (key.size() > 3) return nullptr;
    std::uint32_t id = 0;
    for (char c : key) id = id * 10 + static_cast<std::uint32_t>(c - '0');
    return id < kParameterCount ? &kParameters[id] : nullptr;
  }
  std::string name(key);
  for (char& c : name) {
    c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  for (const ParameterInfo& info : kParameters) {
    if (name == info.name || name == ShortName(info.name)) return &info;
  }
  return nullptr;
}

}  // namespace zvk_host
