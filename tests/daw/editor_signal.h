// What the editor tests feed and look for: a steady programme against a
// noise reference at a chosen level, and the colours the editor draws its
// meters in.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace editor_test {

inline constexpr double kRate = 48000.0;
inline constexpr std::uint32_t kBlock = 480;
// The lift meter's and the reference meter's bars.
inline constexpr std::uint32_t kLiftColour = 0x6ED278;
inline constexpr std::uint32_t kReferenceColour = 0x5AA0DC;

// A 55 Hz hum of RMS `db` dBFS for the reference (the low rumble that
// lifts), and a 440 Hz tone at -20 dBFS RMS for the programme.
struct Feed {
  std::vector<float> main, reference;
  Feed(std::uint32_t frames, double db) : main(frames), reference(frames) {
    const double amplitude = std::sqrt(2.0) * std::pow(10.0, db / 20.0);
    for (std::uint32_t i = 0; i < frames; ++i) {
      reference[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * 55.0 * i / kRate));
      main[i] = static_cast<float>(0.1414 * std::sin(2.0 * M_PI * 440.0 * i / kRate));
    }
  }
};

}  // namespace editor_test
