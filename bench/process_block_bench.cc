// The engine's ProcessBlock at every supported rate, 64-frame blocks: once
// mono (the silent reference the adapter passes for one channel) and once
// steered by a loud low-frequency reference; each with the scalar kernel
// and, where the processor has it, the vector kernel (same bits). At 48000
// Hz also the kernel alone, without the input guard and the state check.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "adapter/supported_rates.h"
#include "bench/bench_engine.h"
#include "bench/bench_signal.h"
#include "bench/stream_counters.h"
#include "engine/engine_state.h"
#include "engine/pipeline.h"
#include "engine/vector_kernel.h"

namespace zvk_bench {
namespace {

constexpr std::int32_t kBlock = zvk::kMaxBlockFrames;

// Each iteration copies one block of the signal in (ProcessBlock works in
// place and filters its reference) and processes it; the signal repeats.
using BlockRoutine = std::int32_t (*)(zvk::EngineCore&, float*, float*, float*, std::int32_t,
                                      zvk::LanePlan*);

void ProcessBlocks(benchmark::State& state, BlockRoutine routine, SupportedRate rate,
                   bool loudReference, bool vector) {
  const std::int32_t frames = SignalFrames(rate.rate);
  const std::vector<float> primary = SpeechLikePrimary(rate.rate, frames);
  const std::vector<float> reference =
      loudReference ? LowFrequencyReference(rate.rate, frames) : std::vector<float>(frames, 0.0f);
  auto engine = MakeEngine(rate.setup);
  WarmUp(*engine, primary.data(), reference.data(), frames);
  zvk::LanePlan* plan = vector ? &engine->plan : nullptr;

  float block[kBlock];
  float side[kBlock];
  std::int32_t first = 0;
  for (auto _ : state) {
    std::memcpy(block, primary.data() + first, sizeof block);
    std::memcpy(side, reference.data() + first, sizeof side);
    routine(engine->core, block, side, engine->scratch, kBlock, plan);
    benchmark::DoNotOptimize(block);
    benchmark::ClobberMemory();
    first += kBlock;
    if (first == frames) first = 0;
  }
  SetStreamCounters(state, kBlock, loudReference ? 2 : 1, rate.rate);
}

[[maybe_unused]] const bool registered = [] {
  for (const SupportedRate& rate : SupportedRates) {
    for (const bool vector : {false, true}) {
      if (vector && !zvk::VectorKernelAvailable()) continue;
      const std::string prefix =
          std::string(vector ? "ProcessBlock/vector/" : "ProcessBlock/scalar/") +
          std::to_string(rate.rate);
      benchmark::RegisterBenchmark((prefix + "/mono").c_str(), ProcessBlocks, zvk::ProcessBlock,
                                   rate, false, vector);
      benchmark::RegisterBenchmark((prefix + "/loud_reference").c_str(), ProcessBlocks,
                                   zvk::ProcessBlock, rate, true, vector);
    }
  }
  // The kernel alone at one rate: against ProcessBlock above, what the input
  // guard and the state check around it cost.
  const SupportedRate& rate48000 = SelectSupportedRate(48000);
  for (const bool vector : {false, true}) {
    if (vector && !zvk::VectorKernelAvailable()) continue;
    const std::string prefix =
        std::string(vector ? "ProcessBlockKernel/vector" : "ProcessBlockKernel/scalar") + "/48000";
    benchmark::RegisterBenchmark((prefix + "/mono").c_str(), ProcessBlocks,
                                 zvk::ProcessBlockKernel, rate48000, false, vector);
    benchmark::RegisterBenchmark((prefix + "/loud_reference").c_str(), ProcessBlocks,
                                 zvk::ProcessBlockKernel, rate48000, true, vector);
  }
  return true;
}();

}  // namespace
}  // namespace zvk_bench
