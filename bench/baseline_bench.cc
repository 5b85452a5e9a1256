// Baselines measured in every run: a plain copy of one 64-frame block and
// one biquad pass over it, both written here so that they stay fixed while
// the engine changes. The ratio table divides every other time by them,
// which takes out most of the difference between machines.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_signal.h"
#include "bench/ratio_reporter.h"
#include "bench/stream_counters.h"

namespace zvk_bench {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::int32_t kBlock = 64;

// Transposed direct form II, the structure of the engine's sections.
struct PlainBiquad {
  float b0, b1, b2, c1, c2;  // c1 = -a1, c2 = -a2
  float s1 = 0.0f, s2 = 0.0f;

  void Run(const float* in, float* out, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
      const float x = in[i];
      const float y = b0 * x + s1;
      s1 = b1 * x + c1 * y + s2;
      s2 = b2 * x + c2 * y;
      out[i] = y;
    }
  }
};

// A 1 kHz Butterworth low-pass at 48000 Hz.
PlainBiquad MakeLowPass() {
  const double w0 = 2.0 * 3.141592653589793 * 1000.0 / kRate;
  const double alpha = std::sin(w0) / (2.0 * std::sqrt(0.5));
  const double a0 = 1.0 + alpha;
  const double b = (1.0 - std::cos(w0)) / 2.0 / a0;
  return PlainBiquad{static_cast<float>(b), static_cast<float>(2.0 * b), static_cast<float>(b),
                     static_cast<float>(2.0 * std::cos(w0) / a0),
                     static_cast<float>(-(1.0 - alpha) / a0)};
}

void CopyBlock(benchmark::State& state) {
  const std::vector<float> signal = SpeechLikePrimary(kRate, SignalFrames(kRate));
  const std::int32_t frames = static_cast<std::int32_t>(signal.size());
  float out[kBlock];
  std::int32_t first = 0;
  for (auto _ : state) {
    std::memcpy(out, signal.data() + first, sizeof out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
    first += kBlock;
    if (first == frames) first = 0;
  }
  SetStreamCounters(state, kBlock, 1, kRate);
}

void BiquadBlock(benchmark::State& state) {
  const std::vector<float> signal = SpeechLikePrimary(kRate, SignalFrames(kRate));
  const std::int32_t frames = static_cast<std::int32_t>(signal.size());
  PlainBiquad filter = MakeLowPass();
  float out[kBlock];
  std::int32_t first = 0;
  for (auto _ : state) {
    filter.Run(signal.data() + first, out, kBlock);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
    first += kBlock;
    if (first == frames) first = 0;
  }
  SetStreamCounters(state, kBlock, 1, kRate);
}

[[maybe_unused]] const bool registered = [] {
  benchmark::RegisterBenchmark(kCopyBaseline, CopyBlock);
  benchmark::RegisterBenchmark(kBiquadBaseline, BiquadBlock);
  return true;
}();

}  // namespace
}  // namespace zvk_bench
