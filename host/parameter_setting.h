// A control setting as a user writes it ("NAME=V" or "ID=V"), and the
// buffer sizes every front end accepts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zvk_host {

struct ParameterSetting {
  std::uint32_t id;
  std::int32_t value;
};

// The frames a front end hands the module at a time unless told otherwise,
// and the most it accepts.
inline constexpr std::uint32_t kDefaultBufferFrames = 480;
inline constexpr std::uint32_t kMaxBufferFrames = 1u << 20;

// Parses "NAME=V" or "ID=V"; V must be a 32-bit decimal integer. Throws
// InputError with a one-line message.
ParameterSetting ParseSetting(const std::string& text);

// The settings of the preset named `name` (host/presets.h, by key or title):
// all fifteen controls at the preset's values, in id order, as --set would
// set them and as the plugins set them when they load it (the module takes
// a set percentage or divisor a little differently from its initial state,
// so the defaults are set too: the output is the plugin's). Throws
// InputError for an unknown name, listing the keys.
std::vector<ParameterSetting> PresetSettings(const std::string& name);

// A whole decimal integer in [low, high], or nothing.
std::optional<std::int64_t> ParseInteger(const std::string& text, std::int64_t low,
                                         std::int64_t high);

}  // namespace zvk_host
