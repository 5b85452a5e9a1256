// The demo stream: 20 s at 48000 Hz, two channels. Channel 1, the primary,
// is speech-like: voiced syllables with formants and a few fricative onsets,
// grouped into phrases with pauses. Channel 0, the reference, is a
// low-frequency rumble (almost all of its energy below 250 Hz, where the
// reference low-pass lets it through to the detector) whose level rises,
// holds, falls and swells again.
#pragma once

#include <cstdint>
#include <vector>

namespace zvk_host {

inline constexpr int kDemoRate = 48000;
inline constexpr int kDemoSeconds = 20;

// Interleaved, channel 0 the reference, channel 1 the primary. Deterministic.
std::vector<float> SynthesizeDemo();

// Level of the reference rumble envelope at time t, in dB (for tests and
// the description of the demo).
double DemoRumbleLevelDb(double t);

}  // namespace zvk_host
