// zvk-test-signal FRAMES RATE ROOM [SEED]: writes the test material as
// float32 to standard output, frame by frame (reference, primary), for the
// Python tests. ROOM: bursts, hum or rumble; rumble comes with the
// speech-like programme (140 Hz), the others with the wobbling tone.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/support/test_signal.h"

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: zvk-test-signal FRAMES RATE bursts|hum|rumble [SEED]\n");
    return 2;
  }
  const std::size_t frames = std::strtoull(argv[1], nullptr, 10);
  zvk_test::SignalRecipe recipe;
  recipe.rate = std::strtod(argv[2], nullptr);
  if (std::strcmp(argv[3], "bursts") == 0) {
    recipe.room = zvk_test::Room::kNoiseBursts;
  } else if (std::strcmp(argv[3], "hum") == 0) {
    recipe.room = zvk_test::Room::kNoiseThenHum;
  } else if (std::strcmp(argv[3], "rumble") == 0) {
    recipe.room = zvk_test::Room::kRumble;
    recipe.programme = zvk_test::Programme::kSpeechLike;
    recipe.toneHz = 140.0;
  } else {
    std::fprintf(stderr, "zvk-test-signal: unknown room '%s'\n", argv[3]);
    return 2;
  }
  if (argc == 5) recipe.seed = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
  if (frames == 0 || !(recipe.rate > 0.0)) {
    std::fprintf(stderr, "zvk-test-signal: FRAMES and RATE must be positive\n");
    return 2;
  }
  const zvk_test::TestSignal signal = zvk_test::MakeTestSignal(frames, recipe);
  std::vector<float> frame(2);
  for (std::size_t k = 0; k < frames; ++k) {
    frame[0] = signal.reference[k];
    frame[1] = signal.primary[k];
    if (std::fwrite(frame.data(), sizeof(float), 2, stdout) != 2) return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
