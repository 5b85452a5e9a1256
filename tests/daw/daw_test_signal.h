// The signals and block patterns of the DAW plugin tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "tests/support/test_signal.h"

namespace daw_test {

// For the sidechain noise, then a loud hum (which lifts the main input);
// a steady tone for the main input.
struct Signal {
  std::vector<float> sidechain, main;
  Signal(std::size_t frames, double rate) {
    zvk_test::TestSignal made =
        zvk_test::MakeTestSignal(frames, {.seed = 7,
                                          .rate = rate,
                                          .wobbleHz = 0.0,
                                          .amplitude = 0.25,
                                          .room = zvk_test::Room::kNoiseThenHum});
    sidechain = std::move(made.reference);
    main = std::move(made.primary);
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
