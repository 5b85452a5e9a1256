// The engine of the benchmarks is the tests' engine fixture; WarmUp brings
// its adaptive state to what it is mid-stream.
#pragma once

#include <cstdint>

#include "tests/support/engine_fixture.h"

namespace zvk_bench {

using BenchEngine = zvk_fixture::Engine;
using zvk_fixture::MakeEngine;

// Runs ProcessBlock over primary and reference (reference null: silence) in
// 64-frame blocks, so that the adaptive state is what it is mid-stream.
void WarmUp(BenchEngine& engine, const float* primary, const float* reference, std::int32_t frames);

}  // namespace zvk_bench
