// Deterministic signals for the benchmarks: the same samples on every run,
// so that timings compare across runs and builds.
#pragma once

#include <cstdint>
#include <vector>

namespace zvk_bench {

// Two seconds of signal, trimmed to a whole number of 64-frame engine blocks
// and of 480-frame host buffers (at 48000 Hz it is exactly both).
std::int32_t SignalFrames(std::uint32_t rate);

// Speech-like primary: a 140 Hz harmonic series, syllable-rate amplitude
// modulation and a little noise; peaks near 0.3, RMS near 0.08.
std::vector<float> SpeechLikePrimary(std::uint32_t rate, std::int32_t frames);

// Loud low-frequency reference: 55 Hz and 110 Hz, peaks near 0.82, below the
// reference low-pass so that it reaches the detector.
std::vector<float> LowFrequencyReference(std::uint32_t rate, std::int32_t frames);

// Frame k of the result holds channel 0 then channel 1 (reference, primary),
// the order a host passes a linked stream in.
std::vector<float> Interleave(const std::vector<float>& channel0,
                              const std::vector<float>& channel1);

}  // namespace zvk_bench
