// The lane plan of the vector kernel: which filter section runs in which of
// eight lanes, with its coefficients gathered lane by lane and the address
// of its state. It belongs to one engine instance and sits beside its
// records; the vector kernel checks it against the engine before every
// block and rebuilds it when the rate setup or a switch has changed what it
// was built from.
//
//   lane        0..5                6               7
//   stage 1     band j, section 0   band 6          analysis high-pass 1
//   stage 2     band j, section 1   reference low-pass  analysis high-pass 2
#pragma once

#include <cstdint>

#include "engine/engine_state.h"
#include "engine/filters.h"
#include "engine/rate_config.h"

namespace zvk {

inline constexpr int kLanes = 8;
inline constexpr int kSectionCoefficients = 5;  // b0, c1, b1, c2, b2
inline constexpr int kExtraBandLane = 6;
inline constexpr int kReferenceLowPassLane = 6;
inline constexpr int kHighPassLane = 7;

// The vector kernel's passes, in the order a block runs them.
enum KernelPass : int {
  kPassSetUp,      // the analysis gate and the copy of the primary
  kPassBank,       // the bank, the detection sums and the band gains (pass A)
  kPassTranspose,  // the bands to one row each
  kPassAnalysis,   // the lag sums with the detector, the analyses' end (passes B, C)
  kPassMixDown,    // band weights, mix-down and limiter (pass D)
  kPassFlush,      // the band states' tiny-value flush
  kKernelPasses
};

// Processor time-stamp ticks spent in each pass, summed over blocks: a
// benchmark hands a table to an instance's plan to see where a block's time
// goes. Without one, the kernel reads no clock.
struct KernelPassTicks {
  std::uint64_t ticks[kKernelPasses];
  std::uint64_t frames;
};

struct LanePlan {
  // What the plan was built from.
  const RateConfig* rateConfig;
  const float* bandCoefficients[7];
  const BiquadState* bandState[7];
  std::int32_t bandSections[7];
  const float* analysisFilter;
  const float* referenceFilter;
  BiquadState* analysisFilterState;
  BiquadState* referenceFilterState;
  std::int32_t extraBandEnabled;        // as 0 or 1
  std::int32_t referenceFilterEnabled;  // as 0 or 1

  // False when the bank does not fit the lanes (a band with more sections
  // than the plan has stages); the scalar kernel then runs.
  bool fits;

  // Coefficient c of stage s in lane l: coefficients[s][c][l].
  float coefficients[2][kSectionCoefficients][kLanes];
  // Where each lane's state lives; null for a lane without a section.
  BiquadState* state[2][kLanes];
  // All bits set: the lane's state is written back after a block. The
  // high-pass lane is decided per block, as the analysis runs or not.
  std::int32_t commit[2][kLanes];
  // All bits set: band j's output is the stage 1 lane (one section);
  // otherwise the stage 2 lane. Lane 7 always takes stage 2.
  std::int32_t outputFromStage1[kLanes];
  // All bits set: the band has no section at all and its output is 0.
  std::int32_t silentBand[kLanes];
  // True when the rate record's band flush list names each float of its
  // MultibandState exactly once (as ConfigureBands builds it), so that a
  // whole-block flush may run over them in lanes.
  bool bandFlushCoversHead;

  // Null, or where the kernel adds each pass's ticks; kept when the plan is
  // rebuilt.
  KernelPassTicks* passTicks;
};

// Builds the plan for the engine as it is now.
void BuildLanePlan(EngineCore& core, LanePlan& plan);

// Rebuilds plan when it no longer matches the engine; true when the bank fits
// the lanes and the vector kernel may run.
bool PrepareLanePlan(EngineCore& core, LanePlan& plan);

// True when plan was built from the engine's current tables and switches.
bool LanePlanMatches(const EngineCore& core, const LanePlan& plan);

}  // namespace zvk
