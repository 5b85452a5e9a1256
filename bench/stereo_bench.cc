// A stereo engine block against a mono one, 64 frames each, in the same
// run: the linked stereo engine (ProcessStereoBlock) on two different
// speech-like channels, and ProcessBlock on the first of them alone, both
// steered by the loud low-frequency reference, at every rate and on both
// kernels. The time of a stereo row over its mono row is the cost of one
// stereo frame in mono frames (the bank doubles, the analysis adds a
// channel's lag sums, the detector and the band gains run once).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "adapter/supported_rates.h"
#include "bench/bench_engine.h"
#include "bench/bench_signal.h"
#include "bench/stream_counters.h"
#include "engine/pipeline.h"
#include "engine/stereo_channel.h"
#include "engine/stereo_pipeline.h"
#include "engine/vector_kernel.h"

namespace zvk_bench {
namespace {

constexpr std::int32_t kBlock = zvk::kMaxBlockFrames;

struct Scenario {
  SupportedRate rate;
  bool stereo;
  bool vector;
};

// The second channel: the first one 0.37 s later at 0.7 times its level,
// so that the two differ at every frame as two microphones' would.
std::vector<float> SecondChannel(const std::vector<float>& first, std::uint32_t rate) {
  const auto frames = static_cast<std::int32_t>(first.size());
  const std::int32_t delay = static_cast<std::int32_t>(rate * 37 / 100);
  std::vector<float> out(frames);
  for (std::int32_t i = 0; i < frames; ++i) out[i] = 0.7f * first[(i + delay) % frames];
  return out;
}

void ProcessBlocks(benchmark::State& state, Scenario scenario) {
  const std::uint32_t rate = scenario.rate.rate;
  const std::int32_t frames = SignalFrames(rate);
  const std::vector<float> left = SpeechLikePrimary(rate, frames);
  const std::vector<float> right = SecondChannel(left, rate);
  const std::vector<float> reference = LowFrequencyReference(rate, frames);
  auto engine = MakeEngine(scenario.rate.setup);
  auto second = std::make_unique<zvk::StereoChannel>();
  zvk::ResetStereoChannel(*second);
  const zvk::Kernel kernel = scenario.vector ? zvk::Kernel::kVector : zvk::Kernel::kScalar;

  float a[kBlock];
  float b[kBlock];
  // Two passes over the signal to warm up the adaptive state, then timed.
  std::int32_t first = 0;
  auto block = [&] {
    std::memcpy(a, left.data() + first, sizeof a);
    if (scenario.stereo) {
      std::memcpy(b, right.data() + first, sizeof b);
      zvk::ProcessStereoBlock(engine->core, *second, a, b, reference.data() + first,
                              engine->scratch, kBlock, kernel);
    } else {
      zvk::ProcessBlock(engine->core, a, reference.data() + first, engine->scratch, kBlock, kernel);
    }
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::ClobberMemory();
    first += kBlock;
    if (first == frames) first = 0;
  };
  for (std::int32_t k = 0; k < 2 * frames / kBlock; ++k) block();
  for (auto _ : state) block();
  SetStreamCounters(state, kBlock, scenario.stereo ? 3 : 2, rate);
}

[[maybe_unused]] const bool registered = [] {
  for (const bool vector : {false, true}) {
    if (vector && !zvk::VectorKernelAvailable()) continue;
    for (const SupportedRate& rate : SupportedRates) {
      const std::string prefix =
          std::string("Stereo/") + (vector ? "vector/" : "scalar/") + std::to_string(rate.rate);
      benchmark::RegisterBenchmark((prefix + "/mono_block").c_str(), ProcessBlocks,
                                   Scenario{rate, false, vector});
      benchmark::RegisterBenchmark((prefix + "/stereo_block").c_str(), ProcessBlocks,
                                   Scenario{rate, true, vector});
    }
  }
  return true;
}();

}  // namespace
}  // namespace zvk_bench
