// The engine's input guard: a non-finite sample (not a number or an
// infinity) in a block the engine reads becomes 0, silence, before any
// stage sees it, so that it cannot enter a recursive state.
#pragma once

#include <cstdint>

namespace zvk {

// Replaces every non-finite sample of samples[0, n) with 0; finite samples,
// subnormals included, are left exactly as they are.
void SilenceNonFiniteSamples(float* samples, std::int32_t n);

}  // namespace zvk
