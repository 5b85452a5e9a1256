#include "tests/parity/test_signal.h"

namespace {

// Linear congruential noise in [−1, 1).
float Noise(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return static_cast<float>(state >> 8) * (2.0f / 16777216.0f) - 1.0f;
}

// y[n] = tone·y[n−1] − y[n−2], started on its peak: a sine without sin().
struct Resonator {
  float tone, previous = 1.0f, beforePrevious;
  explicit Resonator(float k) : tone(k), beforePrevious(k * 0.5f) {}
  float Next() {
    const float value = tone * previous - beforePrevious;
    beforePrevious = previous;
    previous = value;
    return value;
  }
};

// 0 in the pause, 1 in the burst, with linear ramps of an eighth burst.
float Envelope(std::uint32_t frame, std::uint32_t burst) {
  const std::uint32_t phase = frame % (2 * burst);
  if (phase >= burst) return 0.0f;
  const std::uint32_t ramp = burst / 8 + 1;
  if (phase < ramp) return static_cast<float>(phase) / static_cast<float>(ramp);
  if (burst - phase < ramp) return static_cast<float>(burst - phase) / static_cast<float>(ramp);
  return 1.0f;
}

}  // namespace

std::vector<float> Bursts(const SignalShape& shape, std::uint32_t frames) {
  std::vector<float> signal(frames);
  Resonator resonator(shape.tone);
  std::uint32_t state = shape.seed;
  for (std::uint32_t k = 0; k < frames; ++k) {
    const float envelope = k < shape.offset ? 0.0f : Envelope(k - shape.offset, shape.burstFrames);
    signal[k] = shape.toneLevel * envelope * resonator.Next() + shape.noiseLevel * Noise(state);
  }
  return signal;
}

std::vector<float> LevelSweep(float tone, float from, float to, std::uint32_t frames) {
  // The per-sample factor is found by halving, so that no pow() is needed.
  float low = 1.0f, high = 2.0f;
  for (int step = 0; step < 60; ++step) {
    const float factor = 0.5f * (low + high);
    float level = from;
    for (std::uint32_t k = 0; k < frames; ++k) level *= factor;
    (level > to ? high : low) = factor;
  }
  std::vector<float> signal(frames);
  Resonator resonator(tone);
  float level = from;
  for (std::uint32_t k = 0; k < frames; ++k) {
    signal[k] = level * resonator.Next();
    level *= low;
  }
  return signal;
}
