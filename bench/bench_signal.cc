/*
 * Synthesizes the benchmarks' input signals from sine sums and a fixed-seed generator. No state
 * survives a call, so equal arguments give equal samples. A caller takes the length from
 * SignalFrames, passes it with the same rate to both generators, and can then join the two results
 * with Interleave.
 */
#include "bench/bench_signal.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvk_bench {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr std::int32_t kBlockFrames = 64;
constexpr std::int32_t kHostFrames = 480;

// A fixed linear congruential generator: std::rand and the <random>
// distributions are not the same everywhere. Uniform in [-1, 1).
class Noise {
 public:
  double Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits fit a double exactly, so the largest result stays just below 1; the dropped
    // low bits are the generator's least random.
    return static_cast<double>(state_ >> 11) * (2.0 / 9007199254740992.0) - 1.0;
  }

 private:
  std::uint64_t state_ = 0x2545F4914F6CDD1DULL;
};

}  // namespace

std::int32_t SignalFrames(std::uint32_t rate) {
  const std::int32_t frames = static_cast<std::int32_t>(2 * rate);
  // 64 and 480 share 32, so whole 1920-frame runs are both.
  constexpr std::int32_t kWhole = 1920;
  static_assert(kWhole % kBlockFrames == 0 && kWhole % kHostFrames == 0);
  // At 44100 Hz, 88200 frames lose 1800 and leave 86400.
  return frames - frames % kWhole;
}

std::vector<float> SpeechLikePrimary(std::uint32_t rate, std::int32_t frames) {
  constexpr double kPitch = 140.0;
  constexpr double kSyllableRate = 3.7;
  const double nyquist = 0.5 * rate;
  Noise noise;
  std::vector<float> out(static_cast<std::size_t>(frames));
  for (std::int32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    double voiced = 0.0;
    // Stops short of Nyquist to avoid aliasing; all 24 harmonics (up to 3360 Hz) fit from 8000 Hz
    // upwards.
    for (int h = 1; h <= 24 && h * kPitch < 0.9 * nyquist; ++h) {
      voiced += std::sin(kTwoPi * h * kPitch * t + 0.7 * h) / h;
    }
    const double syllable = 0.5 + 0.5 * std::sin(kTwoPi * kSyllableRate * t);
    // The noise is outside the syllable envelope, so the pauses are never digital silence.
    out[static_cast<std::size_t>(i)] =
        static_cast<float>(0.16 * syllable * syllable * voiced + 0.02 * noise.Next());
  }
  return out;
}

std::vector<float> LowFrequencyReference(std::uint32_t rate, std::int32_t frames) {
  std::vector<float> out(static_cast<std::size_t>(frames));
  for (std::int32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    out[static_cast<std::size_t>(i)] = static_cast<float>(
        0.65 * std::sin(kTwoPi * 55.0 * t) + 0.25 * std::sin(kTwoPi * 110.0 * t + 0.3));
  }
  return out;
}

std::vector<float> Interleave(const std::vector<float>& channel0,
                              const std::vector<float>& channel1) {
  // channel0 sets the length; channel1 must be at least as long.
  std::vector<float> out(2 * channel0.size());
  for (std::size_t k = 0; k < channel0.size(); ++k) {
    out[2 * k] = channel0[k];
    out[2 * k + 1] = channel1[k];
  }
  return out;
}

}  // namespace zvk_bench
