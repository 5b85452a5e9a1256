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
// re-recorded. Beside each hash stands an excerpt of the output it was
// taken from (16 samples, recorded from the same unchanged output), so that
// a failure names the first excerpt sample that moved: frame, block,
// expected and got.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/controls.h"
#include "engine/engine_state.h"
#include "engine/pipeline.h"
#include "engine/rate_record.h"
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
    const double tones =
        0.3 * SinCycles(150.0 * t) + 0.2 * SinCycles(900.0 * t) + 0.1 * SinCycles(3500.0 * t);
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

// Sets an engine up as an instance's first Initialize does and runs the
// whole signal through it block by block, on the scalar kernel or on the
// vector kernel where the build and the processor have it: both must give
// the recorded hashes.
std::vector<float> RunSignal(int rate, SetupRateRoutine setup, Reference kind, bool extraBand,
                             Kernel kernel = Kernel::kScalar) {
  const int frames = static_cast<int>(kSeconds * rate);
  std::vector<float> signal = MakePrimary(rate, frames);
  const std::vector<float> loud = MakeLoudReference(rate, frames);

  auto engine = zvk_fixture::MakeEngine(setup);
  SetExtraBandEnabled(engine->core, extraBand ? 1 : 0);

  float reference[kMaxBlockFrames];
  int done = 0;
  for (int b = 0; done < frames; ++b) {
    int n = kBlockLengths[b % (sizeof kBlockLengths / sizeof kBlockLengths[0])];
    if (n > frames - done) n = frames - done;
    for (int i = 0; i < n; ++i) reference[i] = kind == Reference::Loud ? loud[done + i] : 0.0f;
    EXPECT_EQ(
        0, ProcessBlock(engine->core, signal.data() + done, reference, engine->scratch, n, kernel));
    done += n;
  }
  return signal;
}

// The excerpt: the expected output at kExcerptLength frames spread evenly
// over the signal (ExcerptFrame), as float bits, so that a changed hash
// comes with the first sample known to differ.
constexpr int kExcerptLength = 16;

int ExcerptFrame(int i, int frames) { return i * (frames / kExcerptLength); }

struct GoldenCase {
  const char* name;
  int rate;
  SetupRateRoutine setup;
  Reference reference;
  bool extraBand;
  std::uint64_t hash;
  std::uint32_t excerpt[kExcerptLength];
};

const GoldenCase kCases[] = {
    {"48000 mono",
     48000,
     SetupRate48000,
     Reference::Silent,
     false,
     0x084c2d185b453ce4ull,
     {0x3a1ef8e7, 0x3e03caa0, 0xbb6b2e56, 0x3ea2b4b8, 0xbe02e3a3, 0x3c3e1d41, 0xbcff4524,
      0x3ee62f47, 0xbf157b0c, 0x3dc40cd2, 0x3a3923f6, 0x3d470f8d, 0xbe78a179, 0x3e270a2f,
      0xbd1628a6, 0x3ec75c44}},
    {"48000 loud reference",
     48000,
     SetupRate48000,
     Reference::Loud,
     false,
     0x41dea5f64315aa03ull,
     {0x3a1ef8e7, 0x3e03caa0, 0xbb6b2e56, 0x3ea2b4b8, 0xbe02e3a3, 0x3c4667a4, 0xbd10e48f,
      0x3f0a8ffe, 0xbf3ffc18, 0x3e113e74, 0x3a8e3616, 0x3d9c692c, 0xbec35c15, 0x3e86bf10,
      0xbd8ed911, 0x3f2526e7}},
    {"48000 loud reference, band 6 on",
     48000,
     SetupRate48000,
     Reference::Loud,
     true,
     0x14d28216a097c6c5ull,
     {0xbcc49c4c, 0x3d867018, 0x3c98e379, 0x3e97ce82, 0xbdc49b5e, 0x3c9245e9, 0x3c1c0dde,
      0x3f0de8af, 0xbf3870d6, 0x3e067d7e, 0xbc34aba5, 0xbc116722, 0xbed0bd68, 0x3e66bbfa,
      0xbdae6b42, 0x3f2e451a}},
    {"44100 mono",
     44100,
     SetupRate44100,
     Reference::Silent,
     false,
     0x619495ea1cf1db68ull,
     {0x3a4055da, 0x3dcdceb2, 0x3c6e02c8, 0x3e6d3ca6, 0xbdd97004, 0x3ca381a7, 0x3d8f0817,
      0x3e2d8c76, 0xbeac037c, 0xbda2b334, 0x3dcce6f6, 0x3c4bc394, 0xbdd45c5a, 0xbe25a0ce,
      0x3eb1716b, 0x3d63d95b}},
    {"44100 loud reference",
     44100,
     SetupRate44100,
     Reference::Loud,
     false,
     0xa6be4473b0522f04ull,
     {0x3a4055da, 0x3dcdceb2, 0x3c6e02c8, 0x3e6d3ca6, 0xbdd9a762, 0x3cae6799, 0x3da5dc38,
      0x3e599482, 0xbeee46fb, 0xbdf7de36, 0x3e20a762, 0x3ca36ab4, 0xbe2bd0ed, 0xbe87b8e1,
      0x3f0ddeb1, 0x3dc20f11}},
    {"8000 mono",
     8000,
     SetupRate8000,
     Reference::Silent,
     false,
     0x6788a6053f57cdc4ull,
     {0x3a154872, 0x3e0728ec, 0xbcd95d07, 0x3e7940f5, 0xbd81c8bc, 0x3d10baea, 0x3d02a8d0,
      0x3ec700ad, 0xbf05abcb, 0x3d4aa6ce, 0x3adbdadd, 0x3d854fbe, 0xbe82a1bc, 0x3d65070e,
      0x3bc727c8, 0x3eb6c166}},
    {"8000 loud reference",
     8000,
     SetupRate8000,
     Reference::Loud,
     false,
     0x7e7ae832e4d83499ull,
     {0x3a154872, 0x3e0728ec, 0xbcd95d07, 0x3e7940f5, 0xbd865cbd, 0x3d25a9df, 0x3d285764,
      0x3f069cbd, 0xbf3960d0, 0x3da0ee4f, 0x3b0532ba, 0x3de7774e, 0xbeddc558, 0x3dca377d,
      0xbaacce23, 0x3f1e4ef0}},
};

float FromBits(std::uint32_t bits) {
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::uint32_t ToBits(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Block of a frame in the kBlockLengths sequence, and its place in it.
std::string BlockOf(int frame) {
  int block = 0;
  int first = 0;
  for (;; ++block) {
    const int n = kBlockLengths[block % (sizeof kBlockLengths / sizeof kBlockLengths[0])];
    if (frame < first + n) break;
    first += n;
  }
  return "block " + std::to_string(block) + ", sample " + std::to_string(frame - first) + " of it";
}

std::string Sample(std::uint32_t bits) {
  std::ostringstream text;
  text << std::setprecision(9) << FromBits(bits) << " (0x" << std::hex << std::setw(8)
       << std::setfill('0') << bits << ")";
  return text.str();
}

// Where the output leaves the excerpt, or that it does not.
std::string FirstExcerptDifference(const GoldenCase& c, const std::vector<float>& out) {
  const int frames = static_cast<int>(out.size());
  for (int i = 0; i < kExcerptLength; ++i) {
    const int frame = ExcerptFrame(i, frames);
    const std::uint32_t got = ToBits(out[frame]);
    if (got != c.excerpt[i]) {
      return "first differing excerpt sample: frame " + std::to_string(frame) + " (" +
             BlockOf(frame) + "), expected " + Sample(c.excerpt[i]) + ", got " + Sample(got);
    }
  }
  return "all " + std::to_string(kExcerptLength) + " excerpt samples (every " +
         std::to_string(frames / kExcerptLength) + " frames) match";
}

TEST(GoldenTest, OutputHashesAreUnchanged) {
  for (const GoldenCase& c : kCases) {
    const std::vector<float> out = RunSignal(c.rate, c.setup, c.reference, c.extraBand);
    for (float v : out) ASSERT_TRUE(std::isfinite(v)) << c.name;
    const std::uint64_t hash = HashSamples(out);
    EXPECT_EQ(c.hash, hash) << c.name << ": 0x" << std::hex << hash << "ull; " << std::dec
                            << FirstExcerptDifference(c, out);
  }
}

TEST(GoldenTest, VectorKernelGivesTheSameHashes) {
  if (!VectorKernelAvailable()) GTEST_SKIP() << "no vector kernel in this build or processor";
  for (const GoldenCase& c : kCases) {
    const std::vector<float> out =
        RunSignal(c.rate, c.setup, c.reference, c.extraBand, Kernel::kVector);
    const std::uint64_t hash = HashSamples(out);
    EXPECT_EQ(c.hash, hash) << c.name << ": 0x" << std::hex << hash << "ull; " << std::dec
                            << FirstExcerptDifference(c, out);
  }
}

// The excerpts are the output the hashes stand for, and the report finds
// a changed sample with its frame and block.
TEST(GoldenTest, ExcerptsMatchAndPointAtAChangedSample) {
  for (const GoldenCase& each : kCases) {
    const std::vector<float> output =
        RunSignal(each.rate, each.setup, each.reference, each.extraBand);
    EXPECT_NE(std::string::npos, FirstExcerptDifference(each, output).find("match"))
        << each.name << ": " << FirstExcerptDifference(each, output);
  }
  const GoldenCase& c = kCases[0];
  std::vector<float> out = RunSignal(c.rate, c.setup, c.reference, c.extraBand);
  const int frame = ExcerptFrame(3, static_cast<int>(out.size()));
  out[frame] = std::nextafter(out[frame], 1.0f);
  const std::string report = FirstExcerptDifference(c, out);
  EXPECT_NE(std::string::npos, report.find("frame " + std::to_string(frame) + " (block "))
      << report;
  EXPECT_NE(std::string::npos, report.find("expected " + Sample(c.excerpt[3]))) << report;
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
