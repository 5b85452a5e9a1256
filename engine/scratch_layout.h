// Where a block of n frames keeps its intermediate signals in the
// workspace's scratch area. Every user of the scratch area (the pipeline,
// the stages it passes scratch to, the inspection of an instance) takes the
// offsets from here.
//
//   [0, n)     gain curve of the level detector (the reference analysis
//              uses it earlier in the block for its filtered copy)
//   [n, 2n)    mix curve of the level detector
//   [2n, 16n)  work area: the detector's two envelopes at [2n, 4n), then
//              the multi-band section's 14 regions of n floats
//   [16n, 17n) the engine's own copy of the reference, guarded and then
//              low-passed in place, so that the caller's block stays as it is
#pragma once

#include <cstdint>

namespace zvk {

// Regions of n floats the multi-band section needs: seven band outputs, six
// band gain curves and the detection sum.
inline constexpr std::int32_t kMultibandScratchRegions = 14;

struct ScratchLayout {
  std::int32_t gainCurve;  // offset of the gain curve
  std::int32_t mixCurve;   // offset of the mix curve
  std::int32_t work;       // offset of the detector and multi-band work area
  std::int32_t reference;  // offset of the reference copy
  std::int32_t floats;     // floats the block uses in all
};

constexpr ScratchLayout ScratchLayoutFor(std::int32_t n) {
  return {0, n, 2 * n, 2 * n + kMultibandScratchRegions * n, 3 * n + kMultibandScratchRegions * n};
}

}  // namespace zvk
