/*
 * Builds the reference and the programme side by side in one pass, both as functions of time k /
 * rate. The room noise and the programme noise come from separate generators, so changing the
 * programme leaves the reference untouched. Only the room's low-pass and the two generators carry
 * state between frames.
 */
#include "tests/support/test_signal.h"

#include <algorithm>
#include <cmath>

namespace zvk_test {

namespace {

constexpr double kTwoPi = 2.0 * M_PI;

float ProgrammeSample(const SignalRecipe& recipe, double t, TestNoise& noise) {
  if (recipe.programme == Programme::kSpeechLike) {
    double tone = 0.0;
    for (int k = 1; k <= 5; ++k) tone += std::sin(kTwoPi * recipe.toneHz * k * t) / k;
    // Squared below, so the level swings between half and full, twice per 1.7 Hz cycle, and never
    // reaches silence.
    const double burst = std::sin(kTwoPi * 1.7 * t);
    return static_cast<float>(0.12 * tone * (0.5 + 0.5 * burst * burst) + 0.01 * noise.Next());
  }
  // Zero needs its own branch: the formula would give a constant 0.5 and halve the amplitude.
  const double envelope =
      recipe.wobbleHz > 0.0 ? 0.5 + 0.5 * std::sin(kTwoPi * recipe.wobbleHz * t) : 1.0;
  return static_cast<float>(recipe.amplitude * envelope * std::sin(kTwoPi * recipe.toneHz * t));
}

}  // namespace

TestSignal MakeTestSignal(std::size_t frames, const SignalRecipe& recipe) {
  TestSignal signal{std::vector<float>(frames), std::vector<float>(frames)};
  TestNoise noise(recipe.seed);
  // The programme's own noise, independent of the room's.
  TestNoise programmeNoise(~recipe.seed);
  float lowpassed = 0.0f;
  const double end = static_cast<double>(frames) / recipe.rate;
  for (std::size_t k = 0; k < frames; ++k) {
    // Drawn even when the hum ignores it, so frame k gets the k-th value in every room.
    const float n = noise.Next();
    const double t = static_cast<double>(k) / recipe.rate;
    switch (recipe.room) {
      case Room::kNoiseBursts:
        lowpassed = 0.9f * lowpassed + 0.1f * n;
        signal.reference[k] = (k / 12000) % 2 == 0 ? 1.5f * lowpassed : 0.05f * lowpassed;
        break;
      case Room::kNoiseThenHum:
        signal.reference[k] =
            t < 1.0 ? 0.5f * n : static_cast<float>(0.8 * std::sin(kTwoPi * 55.0 * t));
        break;
      // Over 10 s the fall starts at 8 s; at 9 s the ramp is (10 - 9) / 2 = 0.5, giving level
      // 0.425.
      case Room::kRumble: {
        const double level =
            0.85 * std::clamp(std::min(t / 0.2, (end - t) / (0.2 * end)), 0.0, 1.0);
        const double sound = std::sin(kTwoPi * 55.0 * t) + 0.5 * std::sin(kTwoPi * 110.0 * t);
        signal.reference[k] = static_cast<float>(level * sound + 0.02 * n);
        break;
      }
    }
    signal.primary[k] = ProgrammeSample(recipe, t, programmeNoise);
  }
  return signal;
}

}  // namespace zvk_test
