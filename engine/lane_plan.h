// The lane plan of the vector kernel: which filter section runs in which of
// eight lanes, with its coefficients gathered lane by lane, and which kernel
// the engine can run. It is part of the rate record, built by the rate setup
// and again by every setter of a switch it depends on (the extra band, the
// reference low-pass), so that a block reads it as it stands.
//
//   lane        0..5                6               7
//   stage 1     band j, section 0   band 6          analysis high-pass 1
//   stage 2     band j, section 1   reference low-pass  analysis high-pass 2
//
// A lane's state is fixed by this table: band j's section s is the rate
// record's multiband.sectionState[2 j + s], the high-pass sections are the core's
// analysisFilterState[0] and [1], the low-pass its referenceFilterState.
#pragma once

#include <cstdint>

#include "engine/filters.h"

namespace zvk {

struct EngineCore;

inline constexpr int kLanes = 8;
inline constexpr int kExtraBandLane = 6;
inline constexpr int kReferenceLowPassLane = 6;
inline constexpr int kHighPassLane = 7;

// Which kernel runs a block. A zero-filled record holds kScalar.
enum class Kernel : std::int32_t {
  kScalar = 0,  // the pipeline stage after stage, the reference of the other
  kVector = 1,  // the same operations with the bank in AVX2 lanes
};

struct LanePlan {
  // kVector when the build has the vector kernel, the processor runs it and
  // the bank fits the lanes (no band with more sections than the plan has
  // stages); otherwise kScalar.
  Kernel fastest;
  // Coefficient c of stage s in lane l: coefficients[s][c][l].
  float coefficients[2][kSectionFloats][kLanes];
  // All bits set: the lane has a section, whose state is read before a block.
  std::int32_t present[2][kLanes];
  // All bits set: the lane's state is written back after a block. The
  // high-pass lane is decided per block, as the analysis runs or not.
  std::int32_t commit[2][kLanes];
  // All bits set: band j's output is the stage 1 lane (one section);
  // otherwise the stage 2 lane. Lane 7 always takes stage 2.
  std::int32_t outputFromStage1[kLanes];
  // All bits set: the band has no section at all, or is switched off, and
  // its output is 0.
  std::int32_t silentBand[kLanes];
};

// Builds the plan of core's rate record (nothing without one) for the
// engine as it is now.
void BuildLanePlan(EngineCore& core);

}  // namespace zvk
