// Deterministic pink noise at a chosen RMS level, for the live tests and
// benchmarks: white noise from a fixed linear congruential generator
// through Paul Kellet's economy pink filter, scaled to the level measured
// over the whole signal.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace zvk_live_test {

inline std::vector<float> PinkNoise(std::size_t frames, double levelDbfs, std::uint32_t seed = 1) {
  std::vector<float> out(frames);
  std::uint32_t state = seed;
  double b0 = 0.0, b1 = 0.0, b2 = 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < frames; ++i) {
    state = state * 1664525u + 1013904223u;
    double white = (static_cast<double>(state >> 8) / 8388608.0) - 1.0;
    b0 = 0.99765 * b0 + white * 0.0990460;
    b1 = 0.96300 * b1 + white * 0.2965164;
    b2 = 0.57000 * b2 + white * 1.0526913;
    double pink = b0 + b1 + b2 + white * 0.1848;
    out[i] = static_cast<float>(pink);
    sum += pink * pink;
  }
  double scale = std::pow(10.0, levelDbfs / 20.0) / std::sqrt(sum / static_cast<double>(frames));
  for (float& s : out) s = static_cast<float>(s * scale);
  return out;
}

}  // namespace zvk_live_test
