/*
 * Takes one stereo block from the public entry points through input guarding, bypass and set-up
 * checks to a scalar or a vector kernel. The scalar kernel goes from analysis to detector to band
 * section, and each stage leaves its result in the engine records or in scratch for the next. The
 * samples are overwritten in place, while the caller's reference is copied first. Filter, detector
 * and gain states carry over between blocks, so blocks must arrive in stream order with the same
 * core and second channel.
 */
#include "engine/stereo_pipeline.h"

#include <cmath>
#include <cstdint>

#include "engine/analysis.h"
#include "engine/analysis_turn.h"
#include "engine/block_entry.h"
#include "engine/filters.h"
#include "engine/input_guard.h"
#include "engine/level_detector.h"
#include "engine/pipeline.h"
#include "engine/rate_record.h"
#include "engine/scratch_layout.h"
#include "engine/stereo_link.h"
#include "engine/stereo_multiband.h"
#include "engine/stereo_vector_kernel.h"
#include "engine/tables/gain_state_tables.h"

namespace zvk {
namespace {

// Both analyses on the blocks as they arrive, the primary one linked, then
// the two state machines; returns the reference scale of this block.
float ChooseReferenceScale(EngineCore& core, StereoChannel& second, const float* left,
                           const float* right, const float* reference, float* scratch,
                           std::int32_t n) {
  const AnalysisTurn turn = OpenAnalyses(core, n);
  // With no turn open the state machines are not stepped and the factor is 1.0, so the reference
  // reaches the detector uncut.
  if (!turn.open) return referenceCut[0];
  if (turn.reference) AnalyzeBlock(core, reference, scratch, n, AnalysisKind::Reference);
  if (turn.primary) {
    float leftSums[kMaxLagSums];
    float rightSums[kMaxLagSums];
    FormLagSums(core, left, n, leftSums);
    FormLagSums(core, right, n, rightSums);
    // The level must be stored before CloseAnalyses steps the state machines.
    core.primaryLevel = FinishLinkedAnalysis(core, second.analysis, leftSums, rightSums, n);
  }
  return CloseAnalyses(core, turn);
}

// The mono scalar kernel's stages in its order, with both channels where
// it has the primary.
std::int32_t RunScalarKernel(EngineCore& core, StereoChannel& second, float* left, float* right,
                             float* reference, float* scratch, std::int32_t n) {
  // This has to precede the gain loops and the reference filter below: the analyses read the
  // samples before the input gain and the reference before its low-pass.
  core.detector.referenceScale =
      ChooseReferenceScale(core, second, left, right, reference, scratch, n);

  for (std::int32_t i = 0; i < n; ++i) left[i] = left[i] * core.inputGain;
  for (std::int32_t i = 0; i < n; ++i) right[i] = right[i] * core.inputGain;
  if (core.referenceFilterEnabled != 0) {
    RunBiquad(reference, reference, n, core.referenceFilter, core.referenceFilterState);
  }

  // The detector weighs the reference against the louder channel.
  float* louder = second.scratch;
  // Samples of -0.8 and 0.5 give 0.8. The buffer is only borrowed: RunDetector reads it before the
  // multi-band section fills the same memory with the second channel's bands.
  for (std::int32_t i = 0; i < n; ++i)
    louder[i] = LouderOf(std::fabs(left[i]), std::fabs(right[i]));

  const ScratchLayout layout = ScratchLayoutFor(n);
  float* gainCurve = scratch + layout.gainCurve;
  float* mixCurve = scratch + layout.mixCurve;
  float* work = scratch + layout.work;
  RunDetector(core.detector, louder, reference, mixCurve, gainCurve, work, n);
  // Scaling the one shared curve, not the samples, keeps the post gain identical on both channels.
  for (std::int32_t i = 0; i < n; ++i) gainCurve[i] = gainCurve[i] * core.postGain;

  StereoMultibandSection(core, second, left, right, mixCurve, gainCurve, work, n);
  return 0;
}

std::int32_t RunKernel(EngineCore& core, StereoChannel& second, float* left, float* right,
                       float* reference, float* scratch, std::int32_t n, Kernel kernel) {
#if ZVK_FAST_PATH
  // The vector kernel's work arrays on the stack hold kMaxBlockFrames frames, so a longer block
  // would overrun them. A request that fails any condition falls through to the scalar kernel
  // without an error.
  if (kernel == Kernel::kVector && core.rateRecord->lanes.fastest == Kernel::kVector && n >= 1 &&
      n <= kMaxBlockFrames) {
    return RunStereoVectorKernel(core, second, left, right, reference, scratch, n);
  }
#else
  (void)kernel;
#endif
  return RunScalarKernel(core, second, left, right, reference, scratch, n);
}

// The one choice of a stereo block's path, as RunBlock's in mono: bypass
// on both channels, nothing before a rate is set up, or the kernel on the
// engine's own copy of the reference.
std::int32_t RunStereoBlock(EngineCore& core, StereoChannel& second, float* left, float* right,
                            const float* reference, float* scratch, std::int32_t n, Kernel kernel,
                            InputGuard guard) {
  const bool check = guard == InputGuard::kNonFinite;
  if (check) {
    SilenceNonFiniteSamples(left, n);
    SilenceNonFiniteSamples(right, n);
  }
  // The guard has already run, so bypassed channels are covered too. Both calls share scratch one
  // after the other, and only the second one's status is returned.
  if (core.enabled == 0) {
    BypassBlock(core, left, scratch, n);
    return BypassBlock(core, right, scratch, n);
  }
  // This must come before RunKernel, which reads the lane plan through core.rateRecord.
  if (!RateSetUp(core)) return 0;
  // Both kernels may overwrite the reference with its low-passed form, hence the copy; the guard
  // below also writes to it.
  float* ownReference = CopyReference(reference, scratch, n);
  if (check) SilenceNonFiniteSamples(ownReference, n);
  return RunKernel(core, second, left, right, ownReference, scratch, n, kernel);
}

}  // namespace

std::int32_t ProcessStereoBlock(EngineCore& core, StereoChannel& second, float* left, float* right,
                                const float* reference, float* scratch, std::int32_t n,
                                Kernel kernel) {
  const std::int32_t status = RunStereoBlock(core, second, left, right, reference, scratch, n,
                                             kernel, InputGuard::kNonFinite);
  // Runs on every path, bypass included, so that a non-finite state is not carried into the next
  // block.
  RecoverNonFiniteStereoState(core, second);
  return status;
}

std::int32_t ProcessCheckedStereoBlock(EngineCore& core, StereoChannel& second, float* left,
                                       float* right, const float* reference, float* scratch,
                                       std::int32_t n, Kernel kernel) {
  const std::int32_t status =
      RunStereoBlock(core, second, left, right, reference, scratch, n, kernel, InputGuard::kNone);
  // Finite input does not rule out a non-finite state, so the state check stays although the guard
  // is skipped.
  RecoverNonFiniteStereoState(core, second);
  return status;
}

// Neither guard nor state check runs here, so a non-finite value could persist in the recursive
// filter states across later blocks.
std::int32_t ProcessStereoBlockKernel(EngineCore& core, StereoChannel& second, float* left,
                                      float* right, const float* reference, float* scratch,
                                      std::int32_t n, Kernel kernel) {
  return RunStereoBlock(core, second, left, right, reference, scratch, n, kernel,
                        InputGuard::kNone);
}

void FoldReference(const float* first, const float* second, float* folded, std::int32_t n) {
  // 0.6 and 0.2 fold to 0.4, while 0.5 and -0.5 cancel to 0. Each index is read before it is
  // written, which is what permits folding in place.
  for (std::int32_t i = 0; i < n; ++i) folded[i] = (first[i] + second[i]) * 0.5f;
}

}  // namespace zvk
