// The signals and block patterns of the DAW plugin tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace daw_test {

// For the sidechain noise, then a loud hum (which lifts the main input);
// a tone for the main input.
struct Signal {
  std::vector<float> sidechain, main;
  Signal(std::size_t frames, double rate) : sidechain(frames), main(frames) {
    std::uint32_t state = 7;
    for (std::size_t k = 0; k < frames; ++k) {
      state = state * 1664525u + 1013904223u;
      const float noise = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
      const double t = static_cast<double>(k) / rate;
      sidechain[k] =
          t < 1.0 ? 0.5f * noise : static_cast<float>(0.8 * std::sin(2.0 * M_PI * 55.0 * t));
      main[k] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * 330.0 * t));
    }
  }
};

// The block lengths a host calls with, the pattern repeated until `frames`.
inline std::vector<std::uint32_t> Blocks(const std::vector<std::uint32_t>& pattern,
                                         std::size_t frames) {
  std::vector<std::uint32_t> blocks;
  for (std::size_t done = 0, i = 0; done < frames; ++i) {
    const auto count = static_cast<std::uint32_t>(
        std::min<std::size_t>(pattern[i % pattern.size()], frames - done));
    blocks.push_back(count);
    done += count;
  }
  return blocks;
}

}  // namespace daw_test
