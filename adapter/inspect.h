// A read-only snapshot of an instance's engine for in-process tools (the
// trace of zvk-process) and tests. It is not exported from the shared
// library: hosts see the module only through its interface.
#pragma once

#include <cstdint>

#include "interface/tech_wrapper_interface.h"

struct ZVKEngineSnapshot {
  // Means of the gain curve (after the post gain) and of the mix curve over
  // the last engine block of the last Process call. Valid only when the
  // engine ran that block (curvesValid): not in bypass, not before a rate
  // has been set up.
  bool curvesValid;
  float gainCurveMean;
  float mixCurveMean;
  // Gain state 0..8 of the last block, recovered from referenceScale;
  // -1 when it matches no state (no block processed yet).
  std::int32_t gainState;
  float referenceScale;
  float bandGain[6];  // adaptive gains of bands 0..5
  // The gain each of the seven bands got, at the last block's mean curves:
  // ((offset + adapted gain x scale) x mix + 1) x gain curve for bands 0..5,
  // the gain curve for band 6 (0 while it is switched off). Valid with the
  // curves.
  float appliedBandGain[7];
};

// Fills `snapshot` for the engine of `instance`, which must come from this
// module's ZVKCreateTechInstance, or with `companion` for the engine of its
// companion (channel 1 with independent channels). `lastFrameCount` is the
// frame count of the last Process call (it fixes the length of the last
// block). Returns false when the instance is not this module's or the
// engine asked for does not exist.
bool ZVKInspectEngine(IZVKTechWrapper* instance, bool companion, std::uint32_t lastFrameCount,
                      ZVKEngineSnapshot* snapshot);
