#include "engine/pipeline.h"

#include <cstdint>

#include "engine/analysis.h"
#include "engine/analysis_turn.h"
#include "engine/block_entry.h"
#include "engine/filters.h"
#include "engine/input_guard.h"
#include "engine/level_detector.h"
#include "engine/multiband.h"
#include "engine/rate_record.h"
#include "engine/scratch_layout.h"
#include "engine/state_recovery.h"
#include "engine/tables/gain_state_tables.h"
#include "engine/vector_kernel.h"

namespace zvk {
namespace {

// Analyses both inputs as they arrive and runs the two state machines;
// returns the reference scale of this block.
float ChooseReferenceScale(EngineCore& core, const float* primary, const float* reference,
                           float* scratch, std::int32_t n) {
  const AnalysisTurn turn = OpenAnalyses(core, n);
  if (!turn.open) return referenceCut[0];
  if (turn.reference) AnalyzeBlock(core, reference, scratch, n, AnalysisKind::Reference);
  if (turn.primary)
    core.primaryLevel = AnalyzeBlock(core, primary, scratch, n, AnalysisKind::Primary);
  return CloseAnalyses(core, turn);
}

// Today's pipeline, one stage after the other; the reference that the
// vector kernel is held to.
std::int32_t RunScalarKernel(EngineCore& core, float* primary, float* reference, float* scratch,
                             std::int32_t n) {
  core.detector.referenceScale = ChooseReferenceScale(core, primary, reference, scratch, n);

  for (std::int32_t i = 0; i < n; ++i) primary[i] = primary[i] * core.inputGain;
  if (core.referenceFilterEnabled != 0) {
    RunBiquad(reference, reference, n, core.referenceFilter, core.referenceFilterState);
  }

  const ScratchLayout layout = ScratchLayoutFor(n);
  float* gainCurve = scratch + layout.gainCurve;
  float* mixCurve = scratch + layout.mixCurve;
  float* work = scratch + layout.work;
  RunDetector(core.detector, primary, reference, mixCurve, gainCurve, work, n);
  for (std::int32_t i = 0; i < n; ++i) gainCurve[i] = gainCurve[i] * core.postGain;

  MultibandSection(core, primary, mixCurve, gainCurve, work, n);
  return 0;
}

// The block of an enabled engine once the reference is the engine's own
// copy, which the reference low-pass may filter in place.
std::int32_t RunKernel(EngineCore& core, float* primary, float* reference, float* scratch,
                       std::int32_t n, Kernel kernel) {
#if ZVK_FAST_PATH
  if (kernel == Kernel::kVector && core.rateRecord->lanes.fastest == Kernel::kVector && n >= 1 &&
      n <= kMaxBlockFrames) {
    return RunVectorKernel(core, primary, reference, scratch, n);
  }
#else
  (void)kernel;
#endif
  return RunScalarKernel(core, primary, reference, scratch, n);
}

// The one choice of a block's path: bypass, nothing before a rate is set
// up, or the kernel on the engine's own copy of the reference.
std::int32_t RunBlock(EngineCore& core, float* primary, const float* reference, float* scratch,
                      std::int32_t n, Kernel kernel, InputGuard guard) {
  const bool check = guard == InputGuard::kNonFinite;
  if (check) SilenceNonFiniteSamples(primary, n);
  if (core.enabled == 0) return BypassBlock(core, primary, scratch, n);
  if (!RateSetUp(core)) return 0;
  float* ownReference = CopyReference(reference, scratch, n);
  if (check) SilenceNonFiniteSamples(ownReference, n);
  return RunKernel(core, primary, ownReference, scratch, n, kernel);
}

}  // namespace

std::int32_t ProcessBlock(EngineCore& core, float* primary, const float* reference, float* scratch,
                          std::int32_t n, Kernel kernel) {
  const std::int32_t status =
      RunBlock(core, primary, reference, scratch, n, kernel, InputGuard::kNonFinite);
  RecoverNonFiniteState(core);
  return status;
}

std::int32_t ProcessCheckedBlock(EngineCore& core, float* primary, const float* reference,
                                 float* scratch, std::int32_t n, Kernel kernel) {
  const std::int32_t status =
      RunBlock(core, primary, reference, scratch, n, kernel, InputGuard::kNone);
  RecoverNonFiniteState(core);
  return status;
}

std::int32_t ProcessBlockKernel(EngineCore& core, float* primary, const float* reference,
                                float* scratch, std::int32_t n, Kernel kernel) {
  return RunBlock(core, primary, reference, scratch, n, kernel, InputGuard::kNone);
}

std::int32_t BypassBlock(EngineCore& core, float* primary, float* /*scratch*/, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) primary[i] = primary[i] * core.bypassGain;
  return 0;
}

}  // namespace zvk
