// Deterministic test signals made with + − × ÷ only (no sin, no pow), so
// that Linux and Windows feed the module exactly the same bits.
#pragma once

#include <cstdint>
#include <vector>

struct SignalShape {
  float tone;       // 2·cos(ω) of the resonator that makes the tone
  float toneLevel;  // peak of the tone during a burst
  float noiseLevel;
  std::uint32_t burstFrames;  // a burst, then as long a pause with ramps
  std::uint32_t offset;       // frames before the first burst
  std::uint32_t seed;
};

// `frames` samples of bursts of a tone over a noise floor.
std::vector<float> Bursts(const SignalShape& shape, std::uint32_t frames);

// A tone whose level rises by a constant factor per sample from `from` to
// about `to` over `frames` samples.
std::vector<float> LevelSweep(float tone, float from, float to, std::uint32_t frames);
