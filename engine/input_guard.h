// The engine's input guard: a sample that cannot be audio becomes 0,
// silence, before any stage sees it, so that it cannot enter a recursive
// state.
//
// Not a number and the infinities are never audio. Neither is a finite
// sample beyond kLargestAudioSample: the bank and the gains are linear, so
// one such sample would ring the band filters in proportion, far above full
// scale for tens of milliseconds, and a host that sends it has a fault of
// its own (integers handed over unscaled, a stage that blew up). 2^16 is
// +96 dBFS: a float signal chain keeps headroom of tens of dB above full
// scale, never 96 dB, so no signal is lost; and the lowest such limit keeps
// the ringing of the loudest sample that passes smallest.
#pragma once

#include <cstdint>

namespace zvk {

// The largest magnitude the guard keeps; 2^16, exactly representable.
inline constexpr float kLargestAudioSample = 65536.0f;

// Replaces every non-finite sample of samples[0, n) with 0; finite samples,
// subnormals included, are left exactly as they are. For a block that may
// legitimately be scaled beyond kLargestAudioSample, as the reference is by
// the instance's reference gain.
void SilenceNonFiniteSamples(float* samples, std::int32_t n);

// Replaces every sample of samples[0, n) that is not finite or whose
// magnitude exceeds kLargestAudioSample with 0; every other sample, ±2^16
// and subnormals included, keeps its bits. For samples as a host sends them.
void SilenceNonAudioSamples(float* samples, std::int32_t n);

}  // namespace zvk
