// One process call of 64 and of 480 frames through the VST3 plugin, loaded
// by path and driven as a host drives it, against the module's own Process
// on the same signals and buffer lengths in the same run: the difference
// is what the plugin layers cost. The DAW core's processor alone, linked
// in, tells the VST3 layer's share from the core's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_signal.h"
#include "bench/stream_counters.h"
#include "interface/exports.h"
#include "plugins/daw/daw_processor.h"
#include "tests/daw/vst3_host/vst3_host.h"

namespace {

using namespace zvk_vst3_host;

// Times the same kind of work at three depths: the bare module, the DAW core around it, and the
// loaded VST3 plugin. Each Through function sets up its target, signals and output buffer first,
// then hands RunBuffers a callable that processes one buffer at a given frame offset, so set-up
// stays out of the timed loop. The stream counters are set after the loop, and a failed set-up
// skips the case with an error.
constexpr std::uint32_t kRate = 48000;
constexpr v3_tuid kSidechainId = V3_ID(0x344EBE88, 0xD73A4175, 0x994DB270, 0x3F231AF7);
constexpr v3_tuid kMonoId = V3_ID(0x6D20BF0D, 0x6D354C38, 0x8673A28A, 0x41F38D4A);

// frames must stay the first member: members are initialised in declaration order, and both
// signals are built from it.
struct Signals {
  std::int32_t frames = zvk_bench::SignalFrames(kRate);
  std::vector<float> primary = zvk_bench::SpeechLikePrimary(kRate, frames);
  std::vector<float> reference = zvk_bench::LowFrequencyReference(kRate, frames);
};

// The timed loop every case shares: call(first) for consecutive buffers of
// the signals, from the start again after the last whole one.
template <typename Call>
void RunBuffers(benchmark::State& state, const Signals& s, std::int32_t frames,
                std::vector<float>& output, Call call) {
  // Counts whole buffers only, so a shorter tail is never played. The signals must hold at least
  // one buffer, or the wrap below would not happen.
  const std::int32_t buffers = s.frames / frames;
  std::int32_t next = 0;
  for (auto _ : state) {
    call(static_cast<std::size_t>(next) * frames);
    // Makes the output count as used and memory as changed, so the optimiser cannot drop the
    // processing.
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
    if (++next == buffers) next = 0;
  }
}

void ThroughPlugin(benchmark::State& state, bool sidechain, std::int32_t frames) {
  // Static, so the bundle is loaded once, on the first call, and shared by the later cases. A
  // failed load is kept as well and skips each of them.
  static Library library(BinaryInBundle(ZVK_VST3_BUNDLE));
  if (library.factory() == nullptr) {
    state.SkipWithError(library.error.c_str());
    return;
  }
  Instance plugin(library.factory(), sidechain ? kSidechainId : kMonoId);
  if (!plugin.created() || !plugin.Start(kRate, frames)) {
    state.SkipWithError("the plugin refused the set-up");
    return;
  }
  const Signals s;
  std::vector<float> output(static_cast<std::size_t>(frames));
  RunBuffers(state, s, frames, output, [&](std::size_t at) {
    // Mono passes no sidechain buffer at all, while ThroughCore hands over the reference in both
    // variants.
    plugin.Process(s.primary.data() + at, sidechain ? s.reference.data() + at : nullptr,
                   output.data(), frames);
  });
  zvk_bench::SetStreamCounters(state, frames, sidechain ? 2 : 1, kRate);
}

void ThroughCore(benchmark::State& state, bool sidechain, std::int32_t frames) {
  auto core = zvk_daw::DawProcessor::Create(
      sidechain ? zvk_daw::PluginVariant::Sidechain : zvk_daw::PluginVariant::Mono, kRate);
  if (core == nullptr) {
    state.SkipWithError("no DAW processor");
    return;
  }
  const Signals s;
  std::vector<float> output(static_cast<std::size_t>(frames));
  RunBuffers(state, s, frames, output, [&](std::size_t at) {
    core->Process(s.primary.data() + at, s.reference.data() + at, output.data(),
                  static_cast<std::uint32_t>(frames));
  });
  zvk_bench::SetStreamCounters(state, frames, sidechain ? 2 : 1, kRate);
}

void ThroughModule(benchmark::State& state, bool sidechain, std::int32_t frames) {
  IZVKTechWrapper* module = ZVKCreateTechInstance();
  const std::uint32_t channels = sidechain ? 2 : 1;
  if (module == nullptr || !module->Initialize(kRate, channels, 1, true)) {
    state.SkipWithError("the module refused the set-up");
    // The module exists even when Initialize refuses, so it is destroyed here before the early
    // return.
    if (module != nullptr) ZVKDestroyTechInstance(module);
    return;
  }
  const Signals s;
  // Interleaved before timing starts, so the module's figure leaves this step out. The plugin and
  // the core get separate buffers, and any rearranging they do counts as their cost.
  const std::vector<float> input =
      sidechain ? zvk_bench::Interleave(s.reference, s.primary) : s.primary;
  std::vector<float> output(static_cast<std::size_t>(frames) * channels);
  // at counts frames, the input holds samples: with two channels, frame 960 starts at sample 1920.
  RunBuffers(state, s, frames, output, [&](std::size_t at) {
    module->Process(const_cast<float*>(input.data() + at * channels),
                    static_cast<std::uint32_t>(frames), output.data());
  });
  zvk_bench::SetStreamCounters(state, frames, static_cast<std::int32_t>(channels), kRate);
  ZVKDestroyTechInstance(module);
}

// Only the initialiser matters: it registers the cases during static initialisation. The trailing
// arguments reach each function after its state, as sidechain and frames.
[[maybe_unused]] const bool registered = [] {
  for (const std::int32_t frames : {64, 480}) {
    const std::string n = std::to_string(frames);
    benchmark::RegisterBenchmark(("Module/48000/" + n + "/linked").c_str(), ThroughModule, true,
                                 frames);
    benchmark::RegisterBenchmark(("DawCore/48000/" + n + "/sidechain").c_str(), ThroughCore, true,
                                 frames);
    benchmark::RegisterBenchmark(("Vst3/48000/" + n + "/sidechain").c_str(), ThroughPlugin, true,
                                 frames);
    benchmark::RegisterBenchmark(("Module/48000/" + n + "/mono").c_str(), ThroughModule, false,
                                 frames);
    benchmark::RegisterBenchmark(("DawCore/48000/" + n + "/mono").c_str(), ThroughCore, false,
                                 frames);
    benchmark::RegisterBenchmark(("Vst3/48000/" + n + "/mono").c_str(), ThroughPlugin, false,
                                 frames);
  }
  return true;
}();

}  // namespace
