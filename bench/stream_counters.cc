/*
 * Turns the iteration count of a finished timing loop into totals of frames, bytes and samples
 * that the library reports per second.
 */
#include "bench/stream_counters.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace zvk_bench {

void SetStreamCounters(benchmark::State& state, std::int64_t framesPerIteration,
                       std::int32_t channels, std::uint32_t rate) {
  const std::int64_t frames = state.iterations() * framesPerIteration;
  const std::int64_t samples = frames * channels;
  state.SetItemsProcessed(frames);
  state.SetBytesProcessed(samples * static_cast<std::int64_t>(sizeof(float)));
  state.counters["samples_per_second"] =
      benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
  // 96000 frames at 48000 Hz are 2 s of audio; processed in 0.5 s, they give a factor of 4.
  state.counters["realtime_factor"] = benchmark::Counter(
      static_cast<double>(frames) / static_cast<double>(rate), benchmark::Counter::kIsRate);
}

}  // namespace zvk_bench
