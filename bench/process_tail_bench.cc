// The spread of single Process calls: 48000 Hz, two channels linked,
// 480-frame host buffers, each call timed on its own. Beside every call a
// fixed spin of about the calls' median length is timed the same way, so
// that the machine's own noise (interrupts, other processes, frequency
// changes) shows in the spin's tail and the module's tail can be judged
// against it. Counters, in microseconds: median, p99 and p99.9 of each, and
// the tails p99.9 / median; tail_vs_spin is the module's tail over the
// spin's (1 when the module adds no tail of its own).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "bench/bench_signal.h"
#include "interface/exports.h"
#include "interface/tech_wrapper_interface.h"

namespace zvk_bench {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kHostFrames = 480;
constexpr int kCalls = 20000;

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// A dependent chain of integer steps: the same work every time.
std::uint64_t Spin(std::uint64_t steps, std::uint64_t x) {
  for (std::uint64_t i = 0; i < steps; ++i) x = x * 6364136223846793005ull + 1442695040888963407ull;
  return x;
}

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const std::size_t at = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1));
  return values[at];
}

struct Instance {
  IZVKTechWrapper* wrapper = ZVKCreateTechInstance();
  ~Instance() { ZVKDestroyTechInstance(wrapper); }
};

void ProcessCallTail(benchmark::State& state) {
  const std::int32_t frames = SignalFrames(kRate);
  const std::vector<float> input =
      Interleave(LowFrequencyReference(kRate, frames), SpeechLikePrimary(kRate, frames));
  Instance instance;
  IZVKTechWrapper* module = instance.wrapper;
  if (module == nullptr || !module->Initialize(kRate, 2, 1, true)) {
    state.SkipWithError("the module refused the set-up");
    return;
  }
  std::vector<float> output(2 * kHostFrames);
  const std::uint32_t buffers = static_cast<std::uint32_t>(frames) / kHostFrames;
  std::vector<float> host(input.begin(), input.end());
  auto buffer = [&](std::uint32_t index) { return host.data() + index * kHostFrames * 2; };
  for (std::uint32_t b = 0; b < buffers; ++b)
    module->Process(buffer(b), kHostFrames, output.data());

  // The spin's length: steps per microsecond, then as many as the median call.
  std::vector<double> calls;
  for (std::uint32_t b = 0; b < 200; ++b) {
    const Clock::time_point start = Clock::now();
    module->Process(buffer(b % buffers), kHostFrames, output.data());
    calls.push_back(Microseconds(Clock::now() - start));
  }
  constexpr std::uint64_t kProbeSteps = 1000000;
  const Clock::time_point probeStart = Clock::now();
  benchmark::DoNotOptimize(Spin(kProbeSteps, 1));
  const double stepsPerMicrosecond = kProbeSteps / Microseconds(Clock::now() - probeStart);
  const std::uint64_t spinSteps =
      static_cast<std::uint64_t>(Quantile(calls, 0.5) * stepsPerMicrosecond);

  std::vector<double> processTimes;
  std::vector<double> spinTimes;
  processTimes.reserve(kCalls);
  spinTimes.reserve(kCalls);
  std::uint32_t next = 0;
  std::uint64_t sink = 1;
  for (auto _ : state) {
    processTimes.clear();
    spinTimes.clear();
    for (int i = 0; i < kCalls; ++i) {
      Clock::time_point start = Clock::now();
      module->Process(buffer(next), kHostFrames, output.data());
      processTimes.push_back(Microseconds(Clock::now() - start));
      benchmark::DoNotOptimize(output.data());
      if (++next == buffers) next = 0;

      start = Clock::now();
      sink = Spin(spinSteps, sink);
      spinTimes.push_back(Microseconds(Clock::now() - start));
    }
  }
  benchmark::DoNotOptimize(sink);

  const double processMedian = Quantile(processTimes, 0.5);
  const double processP999 = Quantile(processTimes, 0.999);
  const double spinMedian = Quantile(spinTimes, 0.5);
  const double spinP999 = Quantile(spinTimes, 0.999);
  state.counters["process_median_us"] = processMedian;
  state.counters["process_p99_us"] = Quantile(processTimes, 0.99);
  state.counters["process_p999_us"] = processP999;
  state.counters["spin_median_us"] = spinMedian;
  state.counters["spin_p99_us"] = Quantile(spinTimes, 0.99);
  state.counters["spin_p999_us"] = spinP999;
  state.counters["process_tail"] = processP999 / processMedian;
  state.counters["spin_tail"] = spinP999 / spinMedian;
  state.counters["tail_vs_spin"] = (processP999 / processMedian) / (spinP999 / spinMedian);
}

[[maybe_unused]] const bool registered = [] {
  benchmark::RegisterBenchmark("ProcessCallTail/48000/480/linked", ProcessCallTail)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
}  // namespace zvk_bench
