// The engine's ProcessBlock at every supported rate, 64-frame blocks: once
// mono (the silent reference the adapter passes for one channel) and once
// steered by a loud low-frequency reference; each with the scalar kernel
// and, where the processor has it, the vector kernel (same bits). At
// 48000 Hz also silence and a subnormal-level primary, which must cost no
// more than music, and the vector kernel with one stage left out at a time
// (limiter off, detector off so that no analysis runs, band 6 on), whose
// difference to the full block is that stage's share; and the kernel alone,
// without the input guard and the state check.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "adapter/supported_rates.h"
#include "bench/bench_engine.h"
#include "bench/bench_signal.h"
#include "bench/stream_counters.h"
#include "engine/controls.h"
#include "engine/engine_state.h"
#include "engine/pipeline.h"
#include "engine/vector_kernel.h"

namespace zvk_bench {
namespace {

constexpr std::int32_t kBlock = zvk::kMaxBlockFrames;
constexpr float kSubnormalScale = 1e-39f;  // music scaled into the subnormal range

enum class Input { Mono, LoudReference, Silence, Subnormal };
enum class Variant { Full, NoLimiter, DetectorOff, Band6On };

using BlockRoutine = std::int32_t (*)(zvk::EngineCore&, float*, const float*, float*, std::int32_t,
                                      zvk::Kernel);

struct Scenario {
  BlockRoutine routine;
  SupportedRate rate;
  Input input;
  Variant variant;
  bool vector;
};

std::vector<float> PrimaryFor(Input input, std::uint32_t rate, std::int32_t frames) {
  if (input == Input::Silence) return std::vector<float>(frames, 0.0f);
  std::vector<float> primary = SpeechLikePrimary(rate, frames);
  if (input == Input::Subnormal) {
    for (float& v : primary) v = v * kSubnormalScale;
  }
  return primary;
}

void Apply(Variant variant, zvk::EngineCore& core) {
  if (variant == Variant::NoLimiter) core.limiterEnabled = 0;
  if (variant == Variant::DetectorOff) core.detector.enabled = 0;
  if (variant == Variant::Band6On) zvk::SetExtraBandEnabled(core, 1);
}

// Each iteration copies one block of the signal in (ProcessBlock works in
// place) and processes it; the signal repeats. The reference is copied too,
// as it was while the engine filtered the caller's block, so that figures
// compare across that change.
void RunBlocks(benchmark::State& state, BenchEngine& engine, const std::vector<float>& primary,
               const std::vector<float>& reference, BlockRoutine routine, zvk::Kernel kernel) {
  const auto frames = static_cast<std::int32_t>(primary.size());
  float block[kBlock];
  float side[kBlock];
  std::int32_t first = 0;
  for (auto _ : state) {
    std::memcpy(block, primary.data() + first, sizeof block);
    std::memcpy(side, reference.data() + first, sizeof side);
    routine(engine.core, block, side, engine.scratch, kBlock, kernel);
    benchmark::DoNotOptimize(block);
    benchmark::ClobberMemory();
    first += kBlock;
    if (first == frames) first = 0;
  }
}

void ProcessBlocks(benchmark::State& state, Scenario scenario) {
  const std::uint32_t rate = scenario.rate.rate;
  const std::int32_t frames = SignalFrames(rate);
  const bool loud = scenario.input == Input::LoudReference;
  const std::vector<float> primary = PrimaryFor(scenario.input, rate, frames);
  const std::vector<float> reference =
      loud ? LowFrequencyReference(rate, frames) : std::vector<float>(frames, 0.0f);
  auto engine = MakeEngine(scenario.rate.setup);
  Apply(scenario.variant, engine->core);
  WarmUp(*engine, primary.data(), reference.data(), frames);
  const zvk::Kernel kernel = scenario.vector ? zvk::Kernel::kVector : zvk::Kernel::kScalar;

  RunBlocks(state, *engine, primary, reference, scenario.routine, kernel);
  SetStreamCounters(state, kBlock, loud ? 2 : 1, rate);
}

#if ZVK_KERNEL_PASS_TICKS
// The vector kernel with a pass table (a build with ZVK_KERNEL_PASS_TICKS):
// the counters give each pass's time-stamp ticks per frame and its share of
// the block (the clock's own reads add a few ticks, so the row's time is a
// little above the plain ProcessBlock's).
void KernelPasses(benchmark::State& state, Input input) {
  constexpr std::uint32_t rate = 48000;
  const std::int32_t frames = SignalFrames(rate);
  const bool loud = input == Input::LoudReference;
  const std::vector<float> primary = PrimaryFor(input, rate, frames);
  const std::vector<float> reference =
      loud ? LowFrequencyReference(rate, frames) : std::vector<float>(frames, 0.0f);
  auto engine = MakeEngine(SelectSupportedRate(rate).setup);
  WarmUp(*engine, primary.data(), reference.data(), frames);
  zvk::KernelPassTicks table{};
  zvk::SetKernelPassTable(&table);
  RunBlocks(state, *engine, primary, reference, zvk::ProcessBlock, zvk::Kernel::kVector);
  zvk::SetKernelPassTable(nullptr);
  static constexpr const char* kNames[zvk::kKernelPasses] = {"setup",    "bank",    "transpose",
                                                             "analysis", "mixdown", "flush"};
  double total = 0.0;
  for (const std::uint64_t ticks : table.ticks) total += static_cast<double>(ticks);
  const double perFrame = table.frames > 0 ? 1.0 / static_cast<double>(table.frames) : 0.0;
  for (int pass = 0; pass < zvk::kKernelPasses; ++pass) {
    const double ticks = static_cast<double>(table.ticks[pass]);
    state.counters[std::string(kNames[pass]) + "_ticks"] = ticks * perFrame;
    state.counters[std::string(kNames[pass]) + "_share"] = total > 0.0 ? ticks / total : 0.0;
  }
  state.counters["kernel_ticks"] = total * perFrame;
  SetStreamCounters(state, kBlock, loud ? 2 : 1, rate);
}
#endif

void Register(const std::string& name, Scenario scenario) {
  benchmark::RegisterBenchmark(name.c_str(), ProcessBlocks, scenario);
}

[[maybe_unused]] const bool registered = [] {
  for (const bool vector : {false, true}) {
    if (vector && !zvk::VectorKernelAvailable()) continue;
    const std::string kernel = vector ? "vector/" : "scalar/";
    auto add = [vector](const std::string& name, BlockRoutine routine, SupportedRate rate,
                        Input input, Variant variant) {
      Register(name, {routine, rate, input, variant, vector});
    };
    for (const SupportedRate& rate : SupportedRates) {
      const std::string prefix = "ProcessBlock/" + kernel + std::to_string(rate.rate);
      add(prefix + "/mono", zvk::ProcessBlock, rate, Input::Mono, Variant::Full);
      add(prefix + "/loud_reference", zvk::ProcessBlock, rate, Input::LoudReference, Variant::Full);
      if (rate.rate != 48000) continue;
      add(prefix + "/silence", zvk::ProcessBlock, rate, Input::Silence, Variant::Full);
      add(prefix + "/subnormal", zvk::ProcessBlock, rate, Input::Subnormal, Variant::Full);
      add(prefix + "/loud_reference/limiter_off", zvk::ProcessBlock, rate, Input::LoudReference,
          Variant::NoLimiter);
      add(prefix + "/loud_reference/detector_off", zvk::ProcessBlock, rate, Input::LoudReference,
          Variant::DetectorOff);
      add(prefix + "/loud_reference/band6_on", zvk::ProcessBlock, rate, Input::LoudReference,
          Variant::Band6On);
    }
    // The kernel alone: against ProcessBlock above, what the input guard
    // and the state check around it cost.
    const SupportedRate& rate48000 = SelectSupportedRate(48000);
    const std::string alone = "ProcessBlockKernel/" + kernel + "48000";
    add(alone + "/mono", zvk::ProcessBlockKernel, rate48000, Input::Mono, Variant::Full);
    add(alone + "/loud_reference", zvk::ProcessBlockKernel, rate48000, Input::LoudReference,
        Variant::Full);
  }
#if ZVK_KERNEL_PASS_TICKS
  if (zvk::VectorKernelAvailable()) {
    for (const auto& [name, input] :
         {std::pair{"mono", Input::Mono}, std::pair{"loud_reference", Input::LoudReference},
          std::pair{"subnormal", Input::Subnormal}}) {
      benchmark::RegisterBenchmark((std::string("KernelPasses/vector/48000/") + name).c_str(),
                                   KernelPasses, input);
    }
  }
#endif
  return true;
}();

}  // namespace
}  // namespace zvk_bench
