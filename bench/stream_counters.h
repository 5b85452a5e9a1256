// Throughput of a benchmark as audio: frames are items, the samples of all
// channels are the bytes, and two rates besides the time per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

namespace zvk_bench {

// Call after the timing loop. framesPerIteration frames of channels
// channels at rate Hz were processed in each iteration. Sets
//   items_per_second   frames per second (the ratio table divides these),
//   bytes_per_second   32-bit float samples of all channels,
//   samples_per_second samples of all channels,
//   realtime_factor    seconds of audio per second: times faster than real time.
void SetStreamCounters(benchmark::State& state, std::int64_t framesPerIteration,
                       std::int32_t channels, std::uint32_t rate);

}  // namespace zvk_bench
