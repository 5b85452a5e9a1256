// The test material every host test feeds the module: a programme and a
// reference, made from a seeded linear congruential generator and sines so
// that the same recipe gives the same samples on every platform and build.
// The plugin, CLAP and VST3 tests use it directly; the Python tests read it
// from the zvk-test-signal program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvk_test {

enum class Programme {
  kTone,        // amplitude * (0.5 + 0.5 sin 2 pi wobble t) * sin 2 pi tone t; steady at wobble 0
  kSpeechLike,  // five harmonics of the tone in bursts at 1.7 Hz, a little noise; peaks near 0.3
};

enum class Room {
  kNoiseBursts,   // low-passed noise, loud (1.5) and quiet (0.05) every 12000 frames
  kNoiseThenHum,  // noise at 0.5 for the first second, then a 55 Hz hum at 0.8 (which lifts)
  kRumble,        // 55 and 110 Hz at 0.85: up in 0.2 s, held, down over the last fifth
};

struct SignalRecipe {
  std::uint32_t seed = 7;
  double rate = 48000.0;
  Programme programme = Programme::kTone;
  double toneHz = 330.0;
  double wobbleHz = 3.0;
  double amplitude = 0.3;
  Room room = Room::kNoiseBursts;
};

struct TestSignal {
  std::vector<float> reference, primary;
};

TestSignal MakeTestSignal(std::size_t frames, const SignalRecipe& recipe);

// Uniform noise in [-1, 1) from the 24 high bits of the generator.
class TestNoise {
 public:
  explicit TestNoise(std::uint32_t seed) : state_(seed) {}
  float Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(state_ >> 8) / 8388608.0f - 1.0f;
  }

 private:
  std::uint32_t state_;
};

}  // namespace zvk_test
