/*
 * Finds rows of the parameter table and prints the table as text. FindParameter takes a key of
 * digits as an id and any other key as a name, which it normalises and compares with the full and
 * short name of the rows in turn. The id lookup relies on a row's index being its id.
 */
#include "host/parameter_table.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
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
    // The strict comparison keeps a name that is nothing but a unit word from becoming empty.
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
    // Three digits reach at most 999, so this cannot overflow; "007" reads as id 7, while "0007"
    // was turned away above.
    for (char c : key) id = id * 10 + static_cast<std::uint32_t>(c - '0');
    return id < kParameterCount ? &kParameters[id] : nullptr;
  }
  std::string name(key);
  for (char& c : name) {
    // Only the key is folded, so a table name matches only if it is stored in lower case with '-'.
    c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  for (const ParameterInfo& info : kParameters) {
    if (name == info.name || name == ShortName(info.name)) return &info;
  }
  return nullptr;
}

std::string ParameterListText(std::uint32_t count) {
  std::string text;
  auto line = [&text](const char* id, const char* name, const char* unit, const char* def,
                      const char* accepts, const char* effect) {
    const char* format = "%-3s %-26s %-7s %-8s %-28s %s\n";
    // This call only measures; the row gets one byte more for the terminating NUL, which pop_back
    // then removes.
    const int size = std::snprintf(nullptr, 0, format, id, name, unit, def, accepts, effect);
    std::string row(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(row.data(), row.size(), format, id, name, unit, def, accepts, effect);
    row.pop_back();
    text += row;
  };
  line("id", "name", "unit", "default", "accepted", "what it does to the sound");
  bool unreadable = false;
  for (std::uint32_t id = 0; id < count && id < kParameterCount; ++id) {
    const ParameterInfo& info = kParameters[id];
    std::string def = std::to_string(info.defaultValue) + (info.readable ? "" : "*");
    unreadable = unreadable || !info.readable;
    // The temporary strings live until the call returns, so their pointers stay valid while the
    // row is formatted.
    line(std::to_string(info.id).c_str(), std::string(info.name).c_str(),
         std::string(info.unit).c_str(), def.c_str(), std::string(info.accepts).c_str(),
         std::string(info.effect).c_str());
  }
  if (unreadable)
    text += "* not readable from the module; the default is the module's initial state\n";
  return text;
}

}  // namespace zvk_host
