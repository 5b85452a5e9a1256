// Golden regression of the block pipeline: a fixed synthetic signal run
// through ProcessBlock at three rates, with the output hashed. The hashes
// guard the exact arithmetic against later optimisation work: any change of
// rounding, order of summation or table value changes them.
//
// How the hashes were produced: by this test itself, at the commit that
// introduced it, built with g++ for x86-64 Linux in the project's default
// configuration (-ffp-contract=off, no fast-math), after the analysis,
// multi-band, pipeline and detector tests and the rate setups all passed;
// the printed values of a first run against zero expectations were copied
// into kCases. The same hashes came out with clang, at -O0, -O3 and
// -march=native, and from the mingw-w64 build run under Wine (the level
// step uses the C library's powf, so another C library could in principle
// differ there; the signal itself uses no library functions). A change of
// a hash is a change of the engine's output and must be explained, not
// re-recorded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/engine_state.h"
#include "engine/pipeline.h"
#include "engine/rate_config.h"
#include "engine/vector_kernel.h"
#include "tests/support/engine_fixture.h"

namespace zvk {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSeconds = 2.0;

// sin(2 pi c) from basic arithmetic and floor only (Taylor series on
// [-pi, pi)), so that the signal has the same bits with every C library.
double SinCycles(double c) {
  const double x = kTwoPi * (c - std::floor(c)) - kPi;
  const double x2 = x * x;
  double term = x;
  double sum = x;
  for (int k = 1; k <= 12; ++k) {
    term = -term * x2 / static_cast<double>((2 * k) * (2 * k + 1));
    sum += term;
  }
  return -sum;  // sin(x + pi) = -sin(x)
}

// Block lengths in turn: full blocks mixed with lengths that close the
// analysis gate at some rates (15 frames at 8000 Hz) and with blocks under
// four frames, which take the rotating flush.
constexpr int kBlockLengths[] = {64, 64, 31, 64, 7, 64, 3, 64, 16, 15};

// The primary: 150 Hz, 900 Hz and 3500 Hz tones (0.3, 0.2, 0.1) under a
// 1.3 Hz tremolo between 0.1 and 1.0, plus white noise of amplitude 0.05
// from a 32-bit linear congruential generator (x = 1664525 x + 1013904223,
// seed 12345, top 24 bits mapped to [-1, 1)). All in double, rounded to
// float per sample; t = i / rate.
std::vector<float> MakePrimary(int rate, int frames) {
  std::vector<float> out(frames);
  std::uint32_t x = 12345u;
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    x = x * 1664525u + 1013904223u;
    const double noise = static_cast<double>(x >> 8) / 8388608.0 - 1.0;
    const double tones = 0.3 * SinCycles(150.0 * t) + 0.2 * SinCycles(900.0 * t) +
                         0.1 * SinCycles(3500.0 * t);
    const double tremolo = 0.55 + 0.45 * SinCycles(1.3 * t);
    out[i] = static_cast<float>(tones * tremolo + 0.05 * noise);
  }
  return out;
}

// The loud reference: a steady 80 Hz tone of amplitude 0.95, below the
// reference low-pass at 250 Hz, so it drives the level detector; and a
// 1700 Hz tone of 0.2, above the analysis high-pass at 500 Hz, switched on
// for 0.25 s and off for 0.25 s in turn, so that the reference analysis sees
// a fluctuating signal and the gain-state machine holds now and then.
std::vector<float> MakeLoudReference(int rate, int frames) {
  std::vector<float> out(frames);
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const bool on = static_cast<int>(t / 0.25) % 2 == 0;
    const double low = 0.95 * SinCycles(80.0 * t);
    const double high = on ? 0.2 * SinCycles(1700.0 * t) : 0.0;
    out[i] = static_cast<float>(low + high);
  }
  return out;
}

// FNV-1a, 64 bits, over the bit pattern of each float, low byte first.
std::uint64_t HashSamples(const std::vector<float>& samples) {
  std::uint64_t hash = 14695981039346656037ull;
  for (float v : samples) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int b = 0; b < 4; ++b) {
      hash ^= (bits >> (8 * b)) & 0xffu;
      hash *= 1099511628211ull;
    }
  }
  return hash;
}

enum class Reference { Silent, Loud };

// The scalar kernel, and the vector kernel where the build and the
// processor have it: both must give the recorded hashes.
enum class Kernel { Scalar, Vector };

// Sets an engine up as an instance's first Initialize does and runs the
// whole signal through it block by block.
std::vector<float> RunSignal(int rate, SetupRateRoutine setup, Reference kind, bool extraBand,
                             Kernel kernel = Kernel::Scalar) {
  const int frames = static_cast<int>(kSeconds * rate);
  std::vector<float> signal = MakePrimary(rate, frames);
  const std::vector<float> loud = MakeLoudReference(rate, frames);

  auto engine = zvk_fixture::MakeEngine(setup);
  engine->core.extraBandEnabled = extraBand ? 1 : 0;

  float reference[kMaxBlockFrames];
  int done = 0;
  for (int b = 0; done < frames; ++b) {
    int n = kBlockLengths[b % (sizeof kBlockLengths / sizeof kBlockLengths[0])];
    if (n > frames - done) n = frames - done;
    for (int i = 0; i < n; ++i) reference[i] = kind == Reference::Loud ? loud[done + i] : 0.0f;
    EXPECT_EQ(0, kernel == Kernel::Vector
                     ? engine->ProcessVector(signal.data() + done, reference, n)
                     : engine->Process(signal.data() + done, reference, n));
    done += n;
  }
  return signal;
}

struct GoldenCase {
  const char* name;
  int rate;
  SetupRateRoutine setup;
  Reference reference;
  bool extraBand;
  std::uint64_t hash;
};

const GoldenCase kCases[] = {
    {"48000 mono", 48000, SetupRate48000, Reference::Silent, false, 0x084c2d185b453ce4ull},
    {"48000 loud reference", 48000, SetupRate48000, Reference::Loud, false, 0x41dea5f64315aa03ull},
    {"48000 loud reference, band 6 on", 48000, SetupRate48000, Reference::Loud, true, 0x14d28216a097c6c5ull},
    {"44100 mono", 44100, SetupRate44100, Reference::Silent, false, 0x619495ea1cf1db68ull},
    {"44100 loud reference", 44100, SetupRate44100, Reference::Loud, false, 0xa6be4473b0522f04ull},
    {"8000 mono", 8000, SetupRate8000, Reference::Silent, false, 0x6788a6053f57cdc4ull},
    {"8000 loud reference", 8000, SetupRate8000, Reference::Loud, false, 0x7e7ae832e4d83499ull},
};

TEST(GoldenTest, OutputHashesAreUnchanged) {
  for (const GoldenCase& c : kCases) {
    const std::vector<float> out = RunSignal(c.rate, c.setup, c.reference, c.extraBand);
    for (float v : out) ASSERT_TRUE(std::isfinite(v)) << c.name;
    const std::uint64_t hash = HashSamples(out);
    EXPECT_EQ(c.hash, hash) << c.name << ": 0x" << std::hex << hash << "ull";
  }
}

TEST(GoldenTest, VectorKernelGivesTheSameHashes) {
  if (!VectorKernelAvailable()) GTEST_SKIP() << "no vector kernel in this build or processor";
  for (const GoldenCase& c : kCases) {
    const std::vector<float> out =
        RunSignal(c.rate, c.setup, c.reference, c.extraBand, Kernel::Vector);
    const std::uint64_t hash = HashSamples(out);
    EXPECT_EQ(c.hash, hash) << c.name << ": 0x" << std::hex << hash << "ull";
  }
}

TEST(GoldenTest, LoudReferenceReallyChangesTheOutput) {
  // Otherwise the loud cases would guard nothing beyond the mono ones.
  for (const GoldenCase& c : kCases) {
    if (c.reference != Reference::Loud || c.extraBand) continue;
    const std::vector<float> mono = RunSignal(c.rate, c.setup, Reference::Silent, false);
    const std::vector<float> loud = RunSignal(c.rate, c.setup, Reference::Loud, false);
    double monoEnergy = 0.0;
    double difference = 0.0;
    for (size_t i = 0; i < mono.size(); ++i) {
      monoEnergy += static_cast<double>(mono[i]) * mono[i];
      const double d = static_cast<double>(loud[i]) - mono[i];
      difference += d * d;
    }
    EXPECT_GT(difference, 0.05 * monoEnergy) << c.name;
  }
}

}  // namespace
}  // namespace zvk
