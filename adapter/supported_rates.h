// The eight sample rates the engine is built for, and the mapping of any
// requested rate onto the nearest of them.
#pragma once

#include <cstdint>

#include "engine/rate_record.h"

struct SupportedRate {
  std::uint32_t rate;  // Hz
  zvk::SetupRateRoutine setup;
};

// Ascending by rate; the walk in SelectSupportedRate relies on the order.
inline constexpr SupportedRate SupportedRates[] = {
    {8000, zvk::SetupRate8000},   {11025, zvk::SetupRate11025}, {16000, zvk::SetupRate16000},
    {22050, zvk::SetupRate22050}, {24000, zvk::SetupRate24000}, {32000, zvk::SetupRate32000},
    {44100, zvk::SetupRate44100}, {48000, zvk::SetupRate48000},
};

// The entry nearest to requested. Midpoints between neighbours are rounded
// down, and a request equal to one goes to the higher rate; everything below
// the first rate maps onto it, everything above the last onto that.
inline const SupportedRate& SelectSupportedRate(std::uint32_t requested) {
  const SupportedRate* previous = &SupportedRates[0];
  for (const SupportedRate& entry : SupportedRates) {
    const std::uint32_t threshold = (previous->rate + entry.rate) >> 1;
    if (requested < threshold) return *previous;
    previous = &entry;
  }
  return *previous;
}
