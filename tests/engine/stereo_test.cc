// The linked stereo engine. With both channels equal it must be the mono
// engine bit for bit, on both kernels, at every rate, with every control and
// switch change of the kernel cases; with unequal channels both channels
// must get the same gains, the louder channel deciding them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/controls.h"
#include "engine/engine_state.h"
#include "engine/pipeline.h"
#include "engine/rate_record.h"
#include "engine/scratch_layout.h"
#include "engine/state_recovery.h"
#include "engine/stereo_channel.h"
#include "engine/stereo_pipeline.h"
#include "engine/vector_kernel.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/kernel_cases.h"

namespace zvk {
namespace {

using zvk_fixture::MakeEngine;
using namespace zvk_cases;

// A stereo engine: the engine's records as for mono, plus its second channel.
struct StereoEngine {
  std::unique_ptr<zvk_fixture::Engine> engine;
  std::unique_ptr<StereoChannel> second = std::make_unique<StereoChannel>();

  std::int32_t Process(float* left, float* right, const float* reference, std::int32_t n,
                       Kernel kernel) {
    return ProcessStereoBlock(engine->core, *second, left, right, reference, engine->scratch, n,
                              kernel);
  }
};

StereoEngine MakeStereoEngine(SetupRateRoutine setup) {
  StereoEngine stereo{MakeEngine(setup)};
  ResetStereoChannel(*stereo.second);
  return stereo;
}

const char* NameOf(Kernel kernel) { return kernel == Kernel::kVector ? "vector" : "scalar"; }

// One case at one rate: the mono engine on the primary against the case's
// reference (silent: the mono path; otherwise the linked one), the stereo
// engine on two copies of it. After every block both output channels, the
// curves, the core and the rate record must have the mono engine's bits, and
// the second channel's banks the first channel's. False after the first
// difference.
bool RunEqualChannels(const Case& c, const Rate& rate, Kernel kernel) {
  const int frames = rate.rate / 2;
  std::vector<float> mono = MakePrimary(c.primary, rate.rate, frames);
  std::vector<float> left = mono;
  std::vector<float> right = mono;
  const std::vector<float> reference = MakeReference(c.reference, rate.rate, frames);
  auto monoEngine = MakeEngine(rate.setup);
  StereoEngine stereo = MakeStereoEngine(rate.setup);
  EngineCore& stereoCore = stereo.engine->core;
  const std::string where = std::string(c.name) + " at " + std::to_string(rate.rate) + " Hz, " +
                            NameOf(kernel) + " kernel";

  int done = 0;
  for (int b = 0; done < frames; ++b) {
    const Settings& s = c.changeAt >= 0 && b >= c.changeAt ? c.later : c.first;
    Apply(s, monoEngine->core);
    Apply(s, stereoCore);
    int n = BlockLength(c.blocks, b);
    if (n > frames - done) n = frames - done;
    monoEngine->Process(mono.data() + done, reference.data() + done, n);
    stereo.Process(left.data() + done, right.data() + done, reference.data() + done, n, kernel);

    const std::string at = where + ", block " + std::to_string(b) + " of " + std::to_string(n);
    const std::size_t bytes = n * sizeof(float);
    EXPECT_EQ(-1, FirstDifference(mono.data() + done, left.data() + done, bytes))
        << "left sample, " << at;
    EXPECT_EQ(-1, FirstDifference(mono.data() + done, right.data() + done, bytes))
        << "right sample, " << at;
    if (s.enabled != 0) {
      EXPECT_EQ(-1, FirstDifference(monoEngine->scratch, stereo.engine->scratch, 2 * bytes))
          << "curve value (gain, then mix), " << at;
    }
    const EngineCore monoCore = StateOf(monoEngine->core);
    const EngineCore linkedCore = StateOf(stereoCore);
    EXPECT_EQ(-1, FirstDifference(&monoCore, &linkedCore, sizeof monoCore))
        << "EngineCore word, " << at;
    const RateState monoRate = StateOf(monoEngine->rateRecord);
    const RateState linkedRate = StateOf(stereo.engine->rateRecord);
    EXPECT_EQ(-1, FirstDifference(&monoRate, &linkedRate, sizeof monoRate))
        << "rate record word, " << at;
    const MultibandState& first = stereo.engine->rateRecord.multiband;
    const MultibandState& secondBank = stereo.second->bank;
    EXPECT_EQ(
        -1, FirstDifference(first.sectionState, secondBank.sectionState, sizeof first.sectionState))
        << "second channel's section state, " << at;
    EXPECT_EQ(first.flushCursor, secondBank.flushCursor) << at;
    EXPECT_EQ(-1, FirstDifference(&monoEngine->core.primaryAnalysis.rms,
                                  &stereo.second->analysis.rms, 2 * sizeof(float)))
        << "second channel's RMS and ratio, " << at;
    if (::testing::Test::HasFailure()) return false;
    done += n;
  }
  return true;
}

TEST(StereoTest, EqualChannelsGiveTheMonoEngineBitForBit) {
  std::vector<Kernel> kernels = {Kernel::kScalar};
  if (VectorKernelAvailable()) kernels.push_back(Kernel::kVector);
  for (Kernel kernel : kernels) {
    for (const Case& c : kCases) {
      for (const Rate& rate : kRates) {
        if (!RunEqualChannels(c, rate, kernel)) return;
      }
    }
  }
  if (!VectorKernelAvailable()) GTEST_SKIP() << "scalar kernel only: no vector kernel here";
}

// The second channel of the kernel comparison: the case's signal played
// backwards at 0.8 times its level (the same kind of signal, bad samples
// included, with other content at every frame), or silence, as for a
// source panned hard left.
std::vector<float> SecondChannel(Primary kind, bool silent, int rate, int frames) {
  if (silent) return std::vector<float>(frames, 0.0f);
  const std::vector<float> first = MakePrimary(kind, rate, frames);
  std::vector<float> out(frames);
  for (int i = 0; i < frames; ++i) out[i] = 0.8f * first[frames - 1 - i];
  return out;
}

// The stereo vector kernel against the scalar stereo kernel on unequal
// channels, at every block length the cases have: after every block both
// outputs, the curves, the reference copy and every state field, the second
// channel's included, must have the same bits.
bool RunKernelsSideBySide(const Case& c, const Rate& rate, bool silentRight) {
  const int frames = rate.rate / 2;
  std::vector<float> scalarLeft = MakePrimary(c.primary, rate.rate, frames);
  std::vector<float> scalarRight = SecondChannel(c.primary, silentRight, rate.rate, frames);
  std::vector<float> vectorLeft = scalarLeft;
  std::vector<float> vectorRight = scalarRight;
  const std::vector<float> reference = MakeReference(c.reference, rate.rate, frames);
  StereoEngine scalar = MakeStereoEngine(rate.setup);
  StereoEngine vector = MakeStereoEngine(rate.setup);
  const std::string where = std::string(c.name) + (silentRight ? ", right silent" : "") + " at " +
                            std::to_string(rate.rate) + " Hz";
  int done = 0;
  for (int b = 0; done < frames; ++b) {
    const Settings& s = c.changeAt >= 0 && b >= c.changeAt ? c.later : c.first;
    Apply(s, scalar.engine->core);
    Apply(s, vector.engine->core);
    int n = BlockLength(c.blocks, b);
    if (n > frames - done) n = frames - done;
    scalar.Process(scalarLeft.data() + done, scalarRight.data() + done, reference.data() + done, n,
                   Kernel::kScalar);
    vector.Process(vectorLeft.data() + done, vectorRight.data() + done, reference.data() + done, n,
                   Kernel::kVector);

    const std::string at = where + ", block " + std::to_string(b) + " of " + std::to_string(n);
    const std::size_t bytes = n * sizeof(float);
    EXPECT_EQ(-1, FirstDifference(scalarLeft.data() + done, vectorLeft.data() + done, bytes))
        << "left sample, " << at;
    EXPECT_EQ(-1, FirstDifference(scalarRight.data() + done, vectorRight.data() + done, bytes))
        << "right sample, " << at;
    if (s.enabled != 0) {
      const float* a = scalar.engine->scratch;
      const float* v = vector.engine->scratch;
      EXPECT_EQ(-1, FirstDifference(a, v, 2 * bytes)) << "curve value (gain, then mix), " << at;
      const int copy = ScratchLayoutFor(n).reference;
      EXPECT_EQ(-1, FirstDifference(a + copy, v + copy, bytes)) << "filtered reference, " << at;
    }
    const EngineCore scalarCore = StateOf(scalar.engine->core);
    const EngineCore vectorCore = StateOf(vector.engine->core);
    EXPECT_EQ(-1, FirstDifference(&scalarCore, &vectorCore, sizeof scalarCore))
        << "EngineCore word, " << at;
    const RateState scalarRate = StateOf(scalar.engine->rateRecord);
    const RateState vectorRate = StateOf(vector.engine->rateRecord);
    EXPECT_EQ(-1, FirstDifference(&scalarRate, &vectorRate, sizeof scalarRate))
        << "rate record word, " << at;
    EXPECT_EQ(-1,
              FirstDifference(&scalar.second->bank, &vector.second->bank, sizeof(MultibandState)))
        << "second channel's bank word, " << at;
    EXPECT_EQ(-1, FirstDifference(&scalar.second->analysis, &vector.second->analysis,
                                  sizeof(AnalysisChannel)))
        << "second channel's analysis word, " << at;
    if (::testing::Test::HasFailure()) return false;
    done += n;
  }
  return true;
}

TEST(StereoTest, VectorKernelGivesTheScalarKernelsBitsOnUnequalChannels) {
  if (!VectorKernelAvailable()) GTEST_SKIP() << "no vector kernel in this build or processor";
  for (const Case& c : kCases) {
    for (const Rate& rate : kRates) {
      for (bool silentRight : {false, true}) {
        if (!RunKernelsSideBySide(c, rate, silentRight)) return;
      }
    }
  }
}

// A second channel that is the first at half its amplitude (an exact
// scaling, so its bank gives exactly half of every band): the first channel
// is louder everywhere, so it alone decides the gains and the limiter's
// removal and comes out as the mono engine gives it, and the quieter
// channel comes out at exactly half, that is with the same gains and the
// same limiting. Either channel may be the louder one.
TEST(StereoTest, TheLouderChannelDecidesAndBothGetTheSameGains) {
  struct Layout {
    const char* name;
    bool louderLeft;
    int limiter;
  };
  const Layout layouts[] = {
      {"left louder, limiter off", true, 0},
      {"right louder, limiter off", false, 0},
      {"left louder, limiter on", true, 1},
      {"right louder, limiter on", false, 1},
  };
  for (const Rate& rate : {kRates[0], kRates[4], kRates[7]}) {
    for (const Layout& layout : layouts) {
      const int frames = 2 * rate.rate;  // for the detector's 0.2 Hz envelopes to settle
      std::vector<float> mono = MakePrimary(Primary::Music, rate.rate, frames);
      for (float& v : mono) v = v * 2.0f;
      std::vector<float> louder = mono;
      std::vector<float> quieter(frames);
      for (int i = 0; i < frames; ++i) quieter[i] = mono[i] * 0.5f;
      const std::vector<float> reference = LoudReference(rate.rate, frames);
      auto monoEngine = MakeEngine(rate.setup);
      StereoEngine stereo = MakeStereoEngine(rate.setup);
      for (EngineCore* core : {&monoEngine->core, &stereo.engine->core}) {
        SetLimiterEnabled(*core, layout.limiter);
        SetLevel(*core, 8.0f);    // so that the reference drives the mix curve early
        SetCeiling(*core, 0.0f);  // which the louder channel's envelope passes, not the quieter's
      }
      float* left = layout.louderLeft ? louder.data() : quieter.data();
      float* right = layout.louderLeft ? quieter.data() : louder.data();
      bool mixed = false;
      int done = 0;
      for (int b = 0; done < frames; ++b) {
        int n = BlockLength(Blocks::GoldenMix, b);
        if (n > frames - done) n = frames - done;
        monoEngine->Process(mono.data() + done, reference.data() + done, n);
        stereo.Process(left + done, right + done, reference.data() + done, n, Kernel::kScalar);
        const float* mix = stereo.engine->scratch + ScratchLayoutFor(n).mixCurve;
        for (int i = 0; i < n; ++i) mixed = mixed || mix[i] > 0.0f;
        done += n;
      }
      const std::string where = std::string(layout.name) + " at " + std::to_string(rate.rate);
      EXPECT_EQ(-1, FirstDifference(mono.data(), louder.data(), frames * sizeof(float))) << where;
      std::vector<float> half(frames);
      for (int i = 0; i < frames; ++i) half[i] = mono[i] * 0.5f;
      EXPECT_EQ(-1, FirstDifference(half.data(), quieter.data(), frames * sizeof(float))) << where;
      // The adapted gains reached the output, or the comparison says little.
      EXPECT_TRUE(mixed) << where;
    }
  }
}

// Samples near the largest float are finite, so the input guard passes
// them; in one channel they drive that channel's bank far beyond any audio
// level. The pair's state check must start both banks afresh, as the mono
// check does its one, or the second bank would ring on at that level.
TEST(StereoTest, AnOverflowInOneChannelStartsBothBanksAfresh) {
  for (Kernel kernel : {Kernel::kScalar, Kernel::kVector}) {
    if (kernel == Kernel::kVector && !VectorKernelAvailable()) continue;
    StereoEngine stereo = MakeStereoEngine(SetupRate48000);
    const int frames = 48000;
    std::vector<float> left = MakePrimary(Primary::Music, 48000, frames);
    std::vector<float> right = left;
    for (int i = 5000; i < frames; i += 4000) right[i] = (i / 4000) % 2 ? 3.4e38f : -3.4e38f;
    const std::vector<float> reference = LoudReference(48000, frames);
    for (int done = 0; done < frames; done += kMaxBlockFrames) {
      const int n = frames - done < kMaxBlockFrames ? frames - done : kMaxBlockFrames;
      stereo.Process(left.data() + done, right.data() + done, reference.data() + done, n, kernel);
      for (int i = done; i < done + n; ++i) {
        ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]))
            << NameOf(kernel) << " frame " << i;
      }
      // As in mono, no state beyond the limit outlives its block.
      ASSERT_TRUE(WithinStateLimit(stereo.engine->rateRecord.multiband))
          << NameOf(kernel) << " block at " << done;
      ASSERT_TRUE(WithinStateLimit(stereo.second->bank)) << NameOf(kernel) << " block at " << done;
    }
  }
}

TEST(StereoTest, AStereoReferenceFoldsToTheMeanOfItsChannels) {
  const float first[] = {0.5f, -0.25f, 1e-40f, -0.0f, 65536.0f, 0.3f};
  const float second[] = {0.5f, -0.25f, 1e-40f, -0.0f, 65536.0f, 0.1f};
  float folded[6];
  FoldReference(first, second, folded, 6);
  // Equal channels fold to themselves, bits and all.
  EXPECT_EQ(0, std::memcmp(first, folded, 5 * sizeof(float)));
  EXPECT_EQ((0.3f + 0.1f) * 0.5f, folded[5]);
  FoldReference(first, second, folded, 0);
  EXPECT_EQ((0.3f + 0.1f) * 0.5f, folded[5]) << "n = 0 writes nothing";
}

}  // namespace
}  // namespace zvk
