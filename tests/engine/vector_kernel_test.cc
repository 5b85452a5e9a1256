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
#include "tests/support/kernel_cases.h"

namespace zvk {
namespace {

using zvk_fixture::MakeEngine;
using namespace zvk_cases;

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
    // A bypassed block writes no scratch: what is there is older blocks'.
    if (s.enabled != 0) {
      const int copy = ScratchLayoutFor(n).reference;
      EXPECT_EQ(-1,
                FirstDifference(scalar->scratch + copy, vector->scratch + copy, n * sizeof(float)))
          << "filtered reference sample, " << at;
      EXPECT_EQ(-1, FirstDifference(scalar->scratch, vector->scratch, 2 * n * sizeof(float)))
          << "curve value (gain, then mix), " << at;
    }
    EXPECT_EQ(0, std::memcmp(vectorReference, reference.data() + done, n * sizeof(float)))
        << "the caller's reference was written, " << at;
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
