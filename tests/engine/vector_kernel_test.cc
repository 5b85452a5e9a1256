// The vector kernel against the scalar kernel, side by side: two engines set
// up alike get the same blocks, one through each kernel, and after every
// block the output, the engine's filtered copy of the reference, both curves
// and every state field must have the same bits.
#include "engine/vector_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/controls.h"
#include "engine/engine_state.h"
#include "engine/lane_plan.h"
#include "engine/pipeline.h"
#include "engine/rate_record.h"
#include "engine/scratch_layout.h"
#include "tests/support/engine_fixture.h"

namespace zvk {
namespace {

using zvk_fixture::MakeEngine;

struct Rate {
  int rate;
  SetupRateRoutine setup;
};
const Rate kRates[] = {{8000, SetupRate8000},   {11025, SetupRate11025}, {16000, SetupRate16000},
                       {22050, SetupRate22050}, {24000, SetupRate24000}, {32000, SetupRate32000},
                       {44100, SetupRate44100}, {48000, SetupRate48000}};

enum class Primary { Music, Silence, Subnormal, Tiny, ClippingRange, BadSamples };
enum class Reference { Silent, Loud, Music };
enum class Blocks { OneTo64, GoldenMix };

// A few tones under a slow tremolo plus noise, in float arithmetic; seed
// and frequencies differ so that primary and reference are unrelated.
std::vector<float> Music(int rate, int frames, std::uint32_t seed, float scale) {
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
std::vector<float> LoudReference(int rate, int frames) {
  std::vector<float> out(frames);
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const bool on = static_cast<int>(t / 0.25) % 2 == 0;
    out[i] = static_cast<float>(0.95 * std::sin(2 * M_PI * 80.0 * t) +
                                (on ? 0.2 * std::sin(2 * M_PI * 1700.0 * t) : 0.0));
  }
  return out;
}

std::vector<float> MakePrimary(Primary kind, int rate, int frames) {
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

std::vector<float> MakeReference(Reference kind, int rate, int frames) {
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

constexpr int kGoldenMix[] = {64, 64, 31, 64, 7, 64, 3, 64, 16, 15};

int BlockLength(Blocks blocks, int index) {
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
};

// The two switches the lane plan depends on go through their setters, as
// the host's parameters do.
void Apply(const Settings& s, EngineCore& core) {
  SetExtraBandEnabled(core, s.extraBand);
  core.limiterEnabled = s.limiter;
  SetReferenceFilterEnabled(core, s.referenceFilter);
  core.detector.enabled = s.detector;
  core.referenceAnalysisEnabled = s.referenceAnalysis;
  core.primaryAnalysisEnabled = s.primaryAnalysis;
  core.analysisPeriod = s.analysisPeriod;
  core.inputGain = s.inputGain;
  core.postGain = s.postGain;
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

Settings With(void (*edit)(Settings&)) {
  Settings s;
  edit(s);
  return s;
}

const Case kCases[] = {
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
long FirstDifference(const void* a, const void* b, std::size_t bytes) {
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
EngineCore StateOf(const EngineCore& core) {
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

RateState StateOf(const RateRecord& rc) {
  RateState s{};
  s.multiband = rc.multiband;
  s.detector = rc.detectorBlock;
  s.detector.slowPole = nullptr;
  s.detector.fastPole = nullptr;
  return s;
}

// Runs one case at one rate; false after the first difference.
bool RunSideBySide(const Case& c, const Rate& rate) {
  const int frames = rate.rate / 2;
  std::vector<float> scalarOut = MakePrimary(c.primary, rate.rate, frames);
  std::vector<float> vectorOut = scalarOut;
  const std::vector<float> reference = MakeReference(c.reference, rate.rate, frames);
  auto scalar = MakeEngine(rate.setup);
  auto vector = MakeEngine(rate.setup);
  const std::string where = std::string(c.name) + " at " + std::to_string(rate.rate) + " Hz";

  float scalarReference[kMaxBlockFrames];
  float vectorReference[kMaxBlockFrames];
  int done = 0;
  for (int b = 0; done < frames; ++b) {
    const Settings& s = c.changeAt >= 0 && b >= c.changeAt ? c.later : c.first;
    Apply(s, scalar->core);
    Apply(s, vector->core);
    int n = BlockLength(c.blocks, b);
    if (n > frames - done) n = frames - done;
    std::memcpy(scalarReference, reference.data() + done, n * sizeof(float));
    std::memcpy(vectorReference, reference.data() + done, n * sizeof(float));
    scalar->Process(scalarOut.data() + done, scalarReference, n);
    vector->ProcessVector(vectorOut.data() + done, vectorReference, n);

    const std::string at = where + ", block " + std::to_string(b) + " of " + std::to_string(n);
    const long output =
        FirstDifference(scalarOut.data() + done, vectorOut.data() + done, n * sizeof(float));
    EXPECT_EQ(-1, output) << "output sample, " << at;
    const int copy = ScratchLayoutFor(n).reference;
    EXPECT_EQ(-1,
              FirstDifference(scalar->scratch + copy, vector->scratch + copy, n * sizeof(float)))
        << "filtered reference sample, " << at;
    EXPECT_EQ(0, std::memcmp(vectorReference, reference.data() + done, n * sizeof(float)))
        << "the caller's reference was written, " << at;
    EXPECT_EQ(-1, FirstDifference(scalar->scratch, vector->scratch, 2 * n * sizeof(float)))
        << "curve value (gain, then mix), " << at;
    const EngineCore scalarCore = StateOf(scalar->core);
    const EngineCore vectorCore = StateOf(vector->core);
    EXPECT_EQ(-1, FirstDifference(&scalarCore, &vectorCore, sizeof scalarCore))
        << "EngineCore word, " << at;
    const RateState scalarRate = StateOf(scalar->rateRecord);
    const RateState vectorRate = StateOf(vector->rateRecord);
    EXPECT_EQ(-1, FirstDifference(&scalarRate, &vectorRate, sizeof scalarRate))
        << "rate record word, " << at;
    if (::testing::Test::HasFailure()) return false;
    done += n;
  }
  return true;
}

TEST(VectorKernelTest, SameBitsAsTheScalarKernelAfterEveryBlock) {
  if (!VectorKernelAvailable()) GTEST_SKIP() << "no vector kernel in this build or processor";
  for (const Case& c : kCases) {
    for (const Rate& rate : kRates) {
      if (!RunSideBySide(c, rate)) return;
    }
  }
}

TEST(VectorKernelTest, CasesReachTheStatesTheyAreMeantFor) {
  // The side-by-side comparison proves little if the cases never hold the
  // gain state, never limit and never leave the subnormal range untouched.
  auto engine = MakeEngine(SetupRate48000);
  engine->core.limiterEnabled = 0;  // so that the output shows the limiter's input
  const int frames = 48000;
  std::vector<float> primary = MakePrimary(Primary::ClippingRange, 48000, frames);
  const std::vector<float> reference = LoudReference(48000, frames);
  float side[kMaxBlockFrames];
  bool held = false;
  float peak = 0.0f;
  for (int done = 0; done + kMaxBlockFrames <= frames; done += kMaxBlockFrames) {
    std::memcpy(side, reference.data() + done, sizeof side);
    engine->Process(primary.data() + done, side, kMaxBlockFrames);
    held = held || engine->core.referenceThreshold == 0.35f;
    for (int i = 0; i < kMaxBlockFrames; ++i) peak = std::fmax(peak, std::fabs(primary[done + i]));
  }
  EXPECT_TRUE(held) << "the loud reference never holds gain state 8";
  EXPECT_GT(peak, 4.0f) << "the clipping-range input never reaches the limiter's last entry";
  const std::vector<float> subnormal = MakePrimary(Primary::Subnormal, 48000, 64);
  int subnormals = 0;
  for (float v : subnormal) subnormals += std::fpclassify(v) == FP_SUBNORMAL ? 1 : 0;
  EXPECT_GT(subnormals, 32);
}

TEST(VectorKernelTest, PlanFollowsTheRateSetupAndTheSwitchSetters) {
  auto engine = MakeEngine(SetupRate48000);
  EngineCore& core = engine->core;
  const LanePlan& plan = engine->rateRecord.lanes;
  EXPECT_EQ(VectorKernelAvailable() ? Kernel::kVector : Kernel::kScalar, plan.fastest);
  const float firstB0 = plan.coefficients[0][0][0];
  EXPECT_NE(0, plan.silentBand[6]);
  EXPECT_EQ(0, plan.commit[0][6]);

  SetExtraBandEnabled(core, 1);
  EXPECT_EQ(0, plan.silentBand[6]);
  EXPECT_NE(0, plan.commit[0][6]);
  SetReferenceFilterEnabled(core, 0);
  EXPECT_EQ(0, plan.commit[1][kReferenceLowPassLane]);
  EXPECT_NE(0, plan.present[1][kReferenceLowPassLane]);
  SetReferenceFilterEnabled(core, 1);
  EXPECT_NE(0, plan.commit[1][kReferenceLowPassLane]);
  ResetControls(core);  // band 6 off again
  EXPECT_NE(0, plan.silentBand[6]);

  // A new rate setup on the same records moves the plan to the new tables;
  // at 8000 Hz band 5 has one section and band 6 none.
  SetupRate8000(core, engine->rateRecord);
  EXPECT_NE(firstB0, plan.coefficients[0][0][0]);
  EXPECT_NE(0, plan.outputFromStage1[5]);
  EXPECT_EQ(0, plan.present[1][5]);
  EXPECT_EQ(0, plan.present[0][6]);
  SetExtraBandEnabled(core, 1);
  EXPECT_NE(0, plan.silentBand[6]) << "a band without sections stays silent";
}

TEST(VectorKernelTest, ABankThatDoesNotFitTheLanesRunsOnTheScalarKernel) {
  // Three sections in band 0: the plan names the scalar kernel, and a block
  // asked of the vector kernel gives the scalar kernel's bits.
  auto vector = MakeEngine(SetupRate48000);
  auto scalar = MakeEngine(SetupRate48000);
  for (auto* e : {vector.get(), scalar.get()}) {
    e->rateRecord.bands[0].sectionCount = 1;
    BuildLanePlan(e->core);
  }
  EXPECT_EQ(VectorKernelAvailable() ? Kernel::kVector : Kernel::kScalar,
            vector->rateRecord.lanes.fastest);
  vector->rateRecord.bands[0].sectionCount = 3;
  BuildLanePlan(vector->core);
  EXPECT_EQ(Kernel::kScalar, vector->rateRecord.lanes.fastest);
  vector->rateRecord.bands[0].sectionCount = 1;  // the same filtering as the scalar engine
  std::vector<float> a = Music(48000, 64, 5u, 0.5f);
  std::vector<float> b = a;
  const std::vector<float> reference = Music(48000, 64, 6u, 0.5f);
  vector->ProcessVector(a.data(), reference.data(), 64);
  scalar->Process(b.data(), reference.data(), 64);
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), 64 * sizeof(float)));
}

TEST(VectorKernelTest, PassTableSeesEveryPassAndChangesNoBit) {
#if ZVK_KERNEL_PASS_TICKS
  if (!VectorKernelAvailable()) GTEST_SKIP() << "no vector kernel on this processor";
  auto timed = MakeEngine(SetupRate8000);
  auto plain = MakeEngine(SetupRate8000);
  KernelPassTicks table{};
  for (int block = 0; block < 20; ++block) {
    std::vector<float> primary(64);
    std::vector<float> reference(64);
    for (int i = 0; i < 64; ++i) {
      primary[i] = 0.3f * std::sin(0.05f * static_cast<float>(64 * block + i));
      reference[i] = 0.8f * std::sin(0.01f * static_cast<float>(64 * block + i));
    }
    std::vector<float> primaryCopy = primary;
    SetKernelPassTable(&table);
    timed->ProcessVector(primary.data(), reference.data(), 64);
    SetKernelPassTable(nullptr);
    plain->ProcessVector(primaryCopy.data(), reference.data(), 64);
    ASSERT_EQ(0, std::memcmp(primary.data(), primaryCopy.data(), 64 * sizeof(float))) << block;
  }
  EXPECT_EQ(20u * 64u, table.frames);
  for (int pass = 0; pass < kKernelPasses; ++pass) EXPECT_GT(table.ticks[pass], 0u) << pass;
  EXPECT_EQ(0, std::memcmp(&timed->rateRecord.multiband, &plain->rateRecord.multiband,
                           sizeof(MultibandState)));
#else
  GTEST_SKIP() << "the pass clock is built only with ZVK_KERNEL_PASS_TICKS";
#endif
}

}  // namespace
}  // namespace zvk
