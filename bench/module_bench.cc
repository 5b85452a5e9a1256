// The whole module as a host drives it: an instance from
// ZVKCreateTechInstance, called through its table (Initialize, SetParameter,
// Process), 48000 Hz in 480-frame interleaved host buffers. Mono, two
// channels linked (channel 0 steers channel 1) and two channels processed
// independently (parameter 16).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "adapter/parameter_id.h"
#include "bench/bench_signal.h"
#include "bench/stream_counters.h"
#include "interface/exports.h"
#include "interface/tech_wrapper_interface.h"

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
  auto buffer = [&](std::uint32_t index) {
    return input.data() + index * kHostFrames * channels;
  };
  for (std::uint32_t b = 0; b < buffers; ++b) module->Process(buffer(b), kHostFrames, output.data());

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

[[maybe_unused]] const bool registered = [] {
  benchmark::RegisterBenchmark("Module/48000/480/mono", ProcessHostBuffers, Layout::Mono);
  benchmark::RegisterBenchmark("Module/48000/480/linked", ProcessHostBuffers, Layout::Linked);
  benchmark::RegisterBenchmark("Module/48000/480/independent", ProcessHostBuffers,
                               Layout::Independent);
  return true;
}();

}  // namespace
}  // namespace zvk_bench
