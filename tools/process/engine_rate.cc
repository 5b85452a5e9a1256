/*
 * Walks the ascending rate table once, comparing with midpoints.
 */
#include "tools/process/engine_rate.h"

#include <algorithm>

namespace zvk_process {

std::uint32_t EngineRateFor(std::uint32_t streamRate) {
  std::uint32_t previous = kEngineRates[0];
  for (std::uint32_t rate : kEngineRates) {
    // For 8000 and 11025 the midpoint is 9512: 9511 gives 8000, 9512 gives 11025.
    if (streamRate < (previous + rate) >> 1) return previous;
    previous = rate;
  }
  return previous;
}

bool IsEngineRate(std::uint32_t rate) {
  return std::find(kEngineRates.begin(), kEngineRates.end(), rate) != kEngineRates.end();
}

}  // namespace zvk_process
