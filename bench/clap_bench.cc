// One host block through the CLAP plugins, loaded by path into the test
// host as a DAW loads them, beside the module's own Process on the same
// signal in the same run: what the plugin layer (the CLAP entry,
// the processor's controls and meters, the calls of one engine block) adds.
// 48000 Hz, blocks of 64 and 480 frames; sidechain against the module's
// two linked channels, mono against one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_signal.h"
#include "interface/exports.h"
#include "tests/daw/clap_host.h"

namespace zvk_bench {
namespace {

constexpr std::uint32_t kRate = 48000;

struct Signals {
  std::int32_t frames = SignalFrames(kRate);
  std::vector<float> primary = SpeechLikePrimary(kRate, frames);
  std::vector<float> reference = LowFrequencyReference(kRate, frames);
  std::vector<float> linked = Interleave(reference, primary);
};

const Signals& TheSignals() {
  static const Signals signals;
  return signals;
}

void ModuleProcess(benchmark::State& state, bool sidechain) {
  const Signals& s = TheSignals();
  const auto frames = static_cast<std::uint32_t>(state.range(0));
  const std::uint32_t channels = sidechain ? 2 : 1;
  IZVKTechWrapper* module = ZVKCreateTechInstance();
  if (module == nullptr || !module->Initialize(kRate, channels, 1, true)) {
    state.SkipWithError("the module refused the set-up");
    return;
  }
  std::vector<float> input = sidechain ? s.linked : s.primary;
  std::vector<float> output(frames * channels);
  const std::uint32_t blocks = static_cast<std::uint32_t>(s.frames) / frames;
  std::uint32_t next = 0;
  for (auto _ : state) {
    module->Process(input.data() + next * frames * channels, frames, output.data());
    benchmark::DoNotOptimize(output.data());
    next = next + 1 == blocks ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations() * frames);
  ZVKDestroyTechInstance(module);
}

void ClapProcess(benchmark::State& state, bool sidechain) {
  const Signals& s = TheSignals();
  const auto frames = static_cast<std::uint32_t>(state.range(0));
  std::string error;
  // Loaded once and kept to the end, as a DAW keeps a plugin file loaded.
  static clap_test::ClapLibrary* libraries[2] = {};
  clap_test::ClapLibrary*& library = libraries[sidechain ? 0 : 1];
  if (library == nullptr) {
    library = clap_test::ClapLibrary::Load(
                  std::string(ZVK_CLAP_DIR) +
                      (sidechain ? "/zvktech-sidechain.clap" : "/zvktech-mono.clap"),
                  &error)
                  .release();
  }
  auto instance = library != nullptr ? clap_test::ClapInstance::Create(*library) : nullptr;
  if (instance == nullptr || !instance->Activate(kRate, frames)) {
    state.SkipWithError(("the plugin did not start: " + error).c_str());
    return;
  }
  std::vector<float> output(frames);
  const std::uint32_t blocks = static_cast<std::uint32_t>(s.frames) / frames;
  std::uint32_t next = 0;
  for (auto _ : state) {
    instance->Process(s.primary.data() + next * frames, s.reference.data() + next * frames,
                      output.data(), frames);
    benchmark::DoNotOptimize(output.data());
    next = next + 1 == blocks ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations() * frames);
}

BENCHMARK_CAPTURE(ModuleProcess, linked, true)->Arg(64)->Arg(480);
BENCHMARK_CAPTURE(ClapProcess, sidechain, true)->Arg(64)->Arg(480);
BENCHMARK_CAPTURE(ModuleProcess, mono, false)->Arg(64)->Arg(480);
BENCHMARK_CAPTURE(ClapProcess, mono, false)->Arg(64)->Arg(480);

}  // namespace
}  // namespace zvk_bench
