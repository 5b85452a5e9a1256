// The whole module as a host drives it: an instance from
// ZVKCreateTechInstance, called through its table (Initialize, SetParameter,
// Process), 48000 Hz in 480-frame interleaved host buffers. Mono, two
// channels linked (channel 0 steers channel 1) and two channels processed
// independently (parameter 16).
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cstdint>
#include <vector>

#include "bench/bench_signal.h"
#include "bench/stream_counters.h"
#include "interface/exports.h"
#include "interface/parameter_table.h"
#include "interface/tech_wrapper_interface.h"
#include "platform/arithmetic_environment.h"

namespace zvk_bench {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kHostFrames = 480;

enum class Layout { Mono, Linked, Independent };

// Destroys the instance through the export on every way out.
struct Instance {
  IZVKTechWrapper* wrapper = ZVKCreateTechInstance();
  ~Instance() { ZVKDestroyTechInstance(wrapper); }
};

void ProcessHostBuffers(benchmark::State& state, Layout layout) {
  const std::uint32_t channels = layout == Layout::Mono ? 1 : 2;
  const std::int32_t frames = SignalFrames(kRate);
  const std::vector<float> primary = SpeechLikePrimary(kRate, frames);
  std::vector<float> input =
      channels == 1 ? primary : Interleave(LowFrequencyReference(kRate, frames), primary);

  Instance instance;
  IZVKTechWrapper* module = instance.wrapper;
  if (module == nullptr || !module->Initialize(kRate, channels, 1, true) ||
      (layout == Layout::Independent && !module->SetParameter(ParamIndependentChannels, 1))) {
    state.SkipWithError("the module refused the set-up");
    return;
  }

  // Process leaves an interleaved input as it is, so the host buffers are
  // read straight from the signal; a warm-up pass first.
  std::vector<float> output(kHostFrames * channels);
  const std::uint32_t buffers = static_cast<std::uint32_t>(frames) / kHostFrames;
  auto buffer = [&](std::uint32_t index) { return input.data() + index * kHostFrames * channels; };
  for (std::uint32_t b = 0; b < buffers; ++b)
    module->Process(buffer(b), kHostFrames, output.data());

  std::uint32_t next = 0;
  for (auto _ : state) {
    if (!module->Process(buffer(next), kHostFrames, output.data())) {
      state.SkipWithError("Process refused a buffer");
      break;
    }
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
    if (++next == buffers) next = 0;
  }
  SetStreamCounters(state, kHostFrames, static_cast<std::int32_t>(channels), kRate);
}

// One deferred period of `count` sets of distinct ids, then discarded:
// the time per set shows whether queueing stays constant as the queue
// grows. Immediate sets of one parameter are the comparison.
void DeferredSets(benchmark::State& state, bool deferred) {
  Instance instance;
  IZVKTechWrapper* module = instance.wrapper;
  if (module == nullptr || !module->Initialize(kRate, 2, 1, true)) {
    state.SkipWithError("the module refused the set-up");
    return;
  }
  const auto count = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    module->SetDeferredParameters(deferred);
    for (std::uint32_t i = 0; i < count; ++i) {
      // Distinct ids when deferred (ids past 16 are queued all the same);
      // a real parameter when immediate.
      benchmark::DoNotOptimize(module->SetParameter(deferred ? 1000 + i : ParamSensitivityPercent,
                                                    static_cast<std::int32_t>(i % 100)));
    }
    module->SetDeferredParameters(false);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}

// The environment switch every computing operation makes, with the host
// in the default environment and in flush-to-zero with directed rounding
// (where both registers have to be set and restored).
void ArithmeticEnvironment(benchmark::State& state, std::uint32_t hostMxcsr) {
  const std::uint32_t own = _mm_getcsr();
  _mm_setcsr(hostMxcsr);
  for (auto _ : state) {
    zvk::platform::ScopedArithmeticEnvironment arithmetic;
    benchmark::ClobberMemory();
  }
  _mm_setcsr(own);
}

[[maybe_unused]] const bool registered = [] {
  benchmark::RegisterBenchmark("Module/48000/480/mono", ProcessHostBuffers, Layout::Mono);
  benchmark::RegisterBenchmark("Module/48000/480/linked", ProcessHostBuffers, Layout::Linked);
  benchmark::RegisterBenchmark("Module/48000/480/independent", ProcessHostBuffers,
                               Layout::Independent);
  for (const std::int64_t count : {1000, 10000, 100000}) {
    benchmark::RegisterBenchmark("Module/sets/deferred", DeferredSets, true)->Arg(count);
  }
  benchmark::RegisterBenchmark("Module/sets/immediate", DeferredSets, false)->Arg(10000);
  benchmark::RegisterBenchmark("Module/arithmetic_environment/default", ArithmeticEnvironment,
                               0x1F80u);
  benchmark::RegisterBenchmark("Module/arithmetic_environment/ftz_upward", ArithmeticEnvironment,
                               0xDF80u);
  return true;
}();

}  // namespace
}  // namespace zvk_bench
