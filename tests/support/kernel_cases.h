// The cases in which the engine's kernels are held to each other bit for
// bit (the vector kernel to the scalar one, the stereo engine with equal
// channels to the mono one): the eight rates, test signals, block-length
// patterns, control settings with switches changed mid-stream, and the
// comparison of blocks and engine records word by word.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/controls.h"
#include "engine/engine_constants.h"
#include "engine/engine_state.h"
#include "engine/rate_record.h"

namespace zvk_cases {

using namespace zvk;

struct Rate {
  int rate;
  SetupRateRoutine setup;
};
inline const Rate kRates[] = {{8000, SetupRate8000},   {11025, SetupRate11025},
                              {16000, SetupRate16000}, {22050, SetupRate22050},
                              {24000, SetupRate24000}, {32000, SetupRate32000},
                              {44100, SetupRate44100}, {48000, SetupRate48000}};

enum class Primary { Music, Silence, Subnormal, Tiny, ClippingRange, BadSamples };
enum class Reference { Silent, Loud, Music };
enum class Blocks { OneTo64, GoldenMix };

// A few tones under a slow tremolo plus noise, in float arithmetic; seed
// and frequencies differ so that primary and reference are unrelated.
inline std::vector<float> Music(int rate, int frames, std::uint32_t seed, float scale) {
  std::vector<float> out(frames);
  std::uint32_t x = seed;
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    x = x * 1664525u + 1013904223u;
    const double noise = static_cast<double>(x >> 8) / 8388608.0 - 1.0;
    const double tones = 0.3 * std::sin(2 * M_PI * 150.0 * t) +
                         0.2 * std::sin(2 * M_PI * 900.0 * t * (1.0 + 0.1 * (seed & 3))) +
                         0.1 * std::sin(2 * M_PI * 3500.0 * t);
    const double tremolo = 0.55 + 0.45 * std::sin(2 * M_PI * 1.3 * t);
    out[i] = static_cast<float>((tones * tremolo + 0.05 * noise) * scale);
  }
  return out;
}

// The golden test's loud reference: an 80 Hz tone that drives the detector
// and a 1700 Hz tone gated every 0.25 s that makes the analysis fluctuate.
inline std::vector<float> LoudReference(int rate, int frames) {
  std::vector<float> out(frames);
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const bool on = static_cast<int>(t / 0.25) % 2 == 0;
    out[i] = static_cast<float>(0.95 * std::sin(2 * M_PI * 80.0 * t) +
                                (on ? 0.2 * std::sin(2 * M_PI * 1700.0 * t) : 0.0));
  }
  return out;
}

inline std::vector<float> MakePrimary(Primary kind, int rate, int frames) {
  switch (kind) {
    case Primary::Music:
      return Music(rate, frames, 12345u, 1.0f);
    case Primary::Silence:
      return std::vector<float>(frames, 0.0f);
    case Primary::Subnormal:
      return Music(rate, frames, 12345u, 1e-39f);
    case Primary::Tiny:
      return Music(rate, frames, 12345u, 1e-14f);
    case Primary::ClippingRange:
      return Music(rate, frames, 12345u, 9.0f);
    case Primary::BadSamples: {
      // Not-a-number, both infinities and the largest floats now and then,
      // which the input guard and the state check must treat alike.
      std::vector<float> out = Music(rate, frames, 12345u, 1.0f);
      const float bad[] = {std::nanf(""), INFINITY, -INFINITY, 3.4e38f, -3.4e38f};
      for (int i = 0; i < frames; i += 997) out[i] = bad[(i / 997) % 5];
      return out;
    }
  }
  return {};
}

inline std::vector<float> MakeReference(Reference kind, int rate, int frames) {
  switch (kind) {
    case Reference::Silent:
      return std::vector<float>(frames, 0.0f);
    case Reference::Loud:
      return LoudReference(rate, frames);
    case Reference::Music:
      return Music(rate, frames, 777u, 0.7f);
  }
  return {};
}

inline constexpr int kGoldenMix[] = {64, 64, 31, 64, 7, 64, 3, 64, 16, 15};

inline int BlockLength(Blocks blocks, int index) {
  if (blocks == Blocks::OneTo64) return 1 + index % kMaxBlockFrames;
  return kGoldenMix[index % (sizeof kGoldenMix / sizeof kGoldenMix[0])];
}

// Settings of one case; changeAt: block index from which the switches in
// "later" replace the first ones (-1: never), to see the plan rebuilt.
struct Settings {
  int extraBand = 0;
  int limiter = 1;
  int referenceFilter = 1;
  int detector = 1;
  int referenceAnalysis = 1;
  int primaryAnalysis = 1;
  int analysisPeriod = 1;
  float inputGain = 1.0f;
  float postGain = 1.0f;
  // The rest of the controls, at their reset values unless a case moves them.
  int enabled = 1;
  float bypassGain = 1.0f;
  float fixedMix = 1.0f;
  float sensitivity = 0.78f;
  float ceiling = 0.88f;
  float mixOffset = 0.0f;
  float level = 1.0f;
  float referenceDivisor = 1.0f;
};

// The two switches the lane plan depends on go through their setters, as
// the host's parameters do.
inline void Apply(const Settings& s, EngineCore& core) {
  SetExtraBandEnabled(core, s.extraBand);
  core.limiterEnabled = s.limiter;
  SetReferenceFilterEnabled(core, s.referenceFilter);
  core.detector.enabled = s.detector;
  core.referenceAnalysisEnabled = s.referenceAnalysis;
  core.primaryAnalysisEnabled = s.primaryAnalysis;
  core.analysisPeriod = s.analysisPeriod;
  core.inputGain = s.inputGain;
  core.postGain = s.postGain;
  SetEnabled(core, s.enabled);
  SetBypassGain(core, s.bypassGain);
  SetFixedMix(core, s.fixedMix);
  SetSensitivity(core, s.sensitivity);
  SetCeiling(core, s.ceiling);
  SetMixOffset(core, s.mixOffset);
  SetLevel(core, s.level);
  SetReferenceDivisor(core, s.referenceDivisor);
}

struct Case {
  const char* name;
  Primary primary;
  Reference reference;
  Blocks blocks;
  Settings first;
  int changeAt;
  Settings later;
};

inline Settings With(void (*edit)(Settings&)) {
  Settings s;
  edit(s);
  return s;
}

inline const Case kCases[] = {
    {"music, loud reference", Primary::Music, Reference::Loud, Blocks::GoldenMix, {}, -1, {}},
    {"music, loud reference, 1..64", Primary::Music, Reference::Loud, Blocks::OneTo64, {}, -1, {}},
    {"mono", Primary::Music, Reference::Silent, Blocks::OneTo64, {}, -1, {}},
    {"band 6 on",
     Primary::Music,
     Reference::Music,
     Blocks::GoldenMix,
     With([](Settings& s) { s.extraBand = 1; }),
     -1,
     {}},
    {"band 6 switched on, then off",
     Primary::Music,
     Reference::Loud,
     Blocks::OneTo64,
     {},
     200,
     With([](Settings& s) { s.extraBand = 1; })},
    {"limiter and low-pass off",
     Primary::ClippingRange,
     Reference::Loud,
     Blocks::GoldenMix,
     With([](Settings& s) {
       s.limiter = 0;
       s.referenceFilter = 0;
     }),
     300,
     {}},
    {"analysis every third block",
     Primary::Music,
     Reference::Loud,
     Blocks::OneTo64,
     With([](Settings& s) { s.analysisPeriod = 3; }),
     -1,
     {}},
    {"analyses off, gains",
     Primary::Music,
     Reference::Music,
     Blocks::GoldenMix,
     With([](Settings& s) {
       s.referenceAnalysis = 0;
       s.primaryAnalysis = 0;
       s.inputGain = 0.5f;
       s.postGain = 0.7f;
     }),
     250,
     {}},
    {"detector off, then on",
     Primary::Music,
     Reference::Loud,
     Blocks::OneTo64,
     With([](Settings& s) { s.detector = 0; }),
     150,
     {}},
    {"bypass mid-stream, then on again",
     Primary::Music,
     Reference::Loud,
     Blocks::OneTo64,
     {},
     120,
     With([](Settings& s) {
       s.enabled = 0;
       s.bypassGain = 0.6f;
     })},
    {"detector settings moved mid-stream", Primary::Music, Reference::Loud, Blocks::GoldenMix,
     With([](Settings& s) {
       s.sensitivity = 1.0f;
       s.level = 3.0f;
       s.ceiling = 0.2f;
       s.mixOffset = 0.3f;
     }),
     200, With([](Settings& s) {
       s.sensitivity = 0.4f;
       s.level = 0.5f;
       s.mixOffset = 0.0f;
     })},
    {"detector off with a fixed mix, divisor", Primary::Music, Reference::Loud, Blocks::OneTo64,
     With([](Settings& s) { s.referenceDivisor = 10.01f; }), 150, With([](Settings& s) {
       s.detector = 0;
       s.fixedMix = 0.4f;
       s.referenceDivisor = 10.01f;
     })},
    {"silence", Primary::Silence, Reference::Silent, Blocks::OneTo64, {}, -1, {}},
    {"silent primary, loud reference",
     Primary::Silence,
     Reference::Loud,
     Blocks::GoldenMix,
     {},
     -1,
     {}},
    {"subnormal", Primary::Subnormal, Reference::Silent, Blocks::GoldenMix, {}, -1, {}},
    {"tiny", Primary::Tiny, Reference::Music, Blocks::OneTo64, {}, -1, {}},
    {"clipping range",
     Primary::ClippingRange,
     Reference::Music,
     Blocks::GoldenMix,
     With([](Settings& s) { s.extraBand = 1; }),
     -1,
     {}},
    {"bad samples",
     Primary::BadSamples,
     Reference::Loud,
     Blocks::OneTo64,
     With([](Settings& s) { s.extraBand = 1; }),
     -1,
     {}},
};

// The first 32-bit word in which two records differ, or -1. Two words that
// are both not-a-number count as equal: which of two NaN operands an
// operation passes on depends on their order, which the compiler may swap
// in a commutative operation, and the state check removes them anyway.
inline long FirstDifference(const void* a, const void* b, std::size_t bytes) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
    if (std::memcmp(x + i, y + i, 4) == 0) continue;
    float u = 0.0f;
    float v = 0.0f;
    std::memcpy(&u, x + i, 4);
    std::memcpy(&v, y + i, 4);
    if (!(std::isnan(u) && std::isnan(v))) return static_cast<long>(i / 4);
  }
  return -1;
}

// The core without the addresses of its own records.
inline EngineCore StateOf(const EngineCore& core) {
  EngineCore copy;
  std::memcpy(&copy, &core, sizeof copy);
  copy.rateRecord = nullptr;
  copy.detector.block = nullptr;
  return copy;
}

// The multi-band and detector state of a rate record, as plain values: the
// detector block without its two table addresses.
struct RateState {
  MultibandState multiband;
  DetectorBlock detector;
};

inline RateState StateOf(const RateRecord& rc) {
  RateState s{};
  s.multiband = rc.multiband;
  s.detector = rc.detectorBlock;
  s.detector.slowPole = nullptr;
  s.detector.fastPole = nullptr;
  return s;
}

}  // namespace zvk_cases
