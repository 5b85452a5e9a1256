// The stages of ProcessBlock alone, at 48000 Hz on an engine warmed up with
// the speech-like primary and the loud low-frequency reference, so that the
// table shows where a block's time goes. Per 64-frame block ProcessBlock
// runs the reference filter (RunBiquad), AnalyzeBlock for the reference
// (every analysisPeriod blocks) and for the primary, RunDetector and
// MultibandSection, plus two gain loops.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_engine.h"
#include "bench/bench_signal.h"
#include "bench/stream_counters.h"
#include "engine/analysis.h"
#include "engine/engine_state.h"
#include "engine/filters.h"
#include "engine/input_guard.h"
#include "engine/level_detector.h"
#include "engine/multiband.h"
#include "engine/rate_record.h"
#include "engine/state_recovery.h"

namespace zvk_bench {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::int32_t kBlock = zvk::kMaxBlockFrames;

// The signals and a warmed-up engine, for one stage benchmark.
struct StageSetup {
  std::int32_t frames = SignalFrames(kRate);
  std::vector<float> primary = SpeechLikePrimary(kRate, frames);
  std::vector<float> reference = LowFrequencyReference(kRate, frames);
  std::unique_ptr<BenchEngine> engine = MakeEngine(zvk::SetupRate48000);

  StageSetup() { WarmUp(*engine, primary.data(), reference.data(), frames); }

  // The reference as the detector sees it: through the reference low-pass.
  std::vector<float> FilteredReference() const {
    std::vector<float> out(reference.size());
    zvk::BiquadState state{};
    zvk::RunBiquad(reference.data(), out.data(), frames, engine->core.referenceFilter, state);
    return out;
  }
};

// Advances a block position through a repeating signal.
void NextBlock(std::int32_t& first, std::int32_t frames) {
  first += kBlock;
  if (first == frames) first = 0;
}

void ReferenceFilterBiquad(benchmark::State& state) {
  StageSetup setup;
  zvk::BiquadState filterState{};
  float out[kBlock];
  std::int32_t first = 0;
  for (auto _ : state) {
    zvk::RunBiquad(setup.reference.data() + first, out, kBlock, setup.engine->core.referenceFilter,
                   filterState);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
    NextBlock(first, setup.frames);
  }
  SetStreamCounters(state, kBlock, 1, kRate);
}

void Analysis(benchmark::State& state, zvk::AnalysisKind kind) {
  StageSetup setup;
  const std::vector<float>& input =
      kind == zvk::AnalysisKind::Reference ? setup.reference : setup.primary;
  float scratch[kBlock];
  std::int32_t first = 0;
  for (auto _ : state) {
    const float level =
        zvk::AnalyzeBlock(setup.engine->core, input.data() + first, scratch, kBlock, kind);
    benchmark::DoNotOptimize(level);
    NextBlock(first, setup.frames);
  }
  SetStreamCounters(state, kBlock, 1, kRate);
}

void Detector(benchmark::State& state) {
  StageSetup setup;
  const std::vector<float> reference = setup.FilteredReference();
  float mix[kBlock];
  float gain[kBlock];
  float work[2 * kBlock];
  std::int32_t first = 0;
  for (auto _ : state) {
    zvk::RunDetector(setup.engine->core.detector, setup.primary.data() + first,
                     reference.data() + first, mix, gain, work, kBlock);
    benchmark::DoNotOptimize(mix);
    benchmark::DoNotOptimize(gain);
    benchmark::ClobberMemory();
    NextBlock(first, setup.frames);
  }
  SetStreamCounters(state, kBlock, 1, kRate);
}

// The curves come from one detector run on the warmed-up engine, so the band
// gains adapt as they do under the loud reference.
void Multiband(benchmark::State& state) {
  StageSetup setup;
  const std::vector<float> reference = setup.FilteredReference();
  float mix[kBlock];
  float gain[kBlock];
  float scratch[14 * kBlock];
  zvk::RunDetector(setup.engine->core.detector, setup.primary.data(), reference.data(), mix, gain,
                   scratch, kBlock);
  float block[kBlock];
  std::int32_t first = 0;
  for (auto _ : state) {
    std::memcpy(block, setup.primary.data() + first, sizeof block);
    zvk::MultibandSection(setup.engine->core, block, mix, gain, scratch, kBlock);
    benchmark::DoNotOptimize(block);
    benchmark::ClobberMemory();
    NextBlock(first, setup.frames);
  }
  SetStreamCounters(state, kBlock, 1, kRate);
}

// The input guard over both inputs of a block, as ProcessBlock runs it.
void InputGuard(benchmark::State& state) {
  StageSetup setup;
  float block[kBlock];
  float side[kBlock];
  std::int32_t first = 0;
  for (auto _ : state) {
    std::memcpy(block, setup.primary.data() + first, sizeof block);
    std::memcpy(side, setup.reference.data() + first, sizeof side);
    zvk::SilenceNonFiniteSamples(block, kBlock);
    zvk::SilenceNonFiniteSamples(side, kBlock);
    benchmark::DoNotOptimize(block);
    benchmark::DoNotOptimize(side);
    benchmark::ClobberMemory();
    NextBlock(first, setup.frames);
  }
  SetStreamCounters(state, kBlock, 2, kRate);
}

// The state check after a block, on the warmed-up (all finite) engine.
void StateCheck(benchmark::State& state) {
  StageSetup setup;
  for (auto _ : state) {
    zvk::RecoverNonFiniteState(setup.engine->core);
    benchmark::ClobberMemory();
  }
  SetStreamCounters(state, kBlock, 1, kRate);
}

[[maybe_unused]] const bool registered = [] {
  benchmark::RegisterBenchmark("Stage/48000/RunBiquad_64", ReferenceFilterBiquad);
  benchmark::RegisterBenchmark("Stage/48000/AnalyzeBlock/reference", Analysis,
                               zvk::AnalysisKind::Reference);
  benchmark::RegisterBenchmark("Stage/48000/AnalyzeBlock/primary", Analysis,
                               zvk::AnalysisKind::Primary);
  benchmark::RegisterBenchmark("Stage/48000/RunDetector", Detector);
  benchmark::RegisterBenchmark("Stage/48000/MultibandSection", Multiband);
  benchmark::RegisterBenchmark("Stage/48000/SilenceNonFiniteSamples_2x64", InputGuard);
  benchmark::RegisterBenchmark("Stage/48000/RecoverNonFiniteState", StateCheck);
  return true;
}();

}  // namespace
}  // namespace zvk_bench
