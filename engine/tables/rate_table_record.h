// The record of one engine rate's constants (generated per rate into
// rate_tables_rates.h) and the layout of its bank.
#pragma once

#include <cstdint>

#include "engine/filters.h"

namespace zvk {

struct RateTables {
  std::int32_t rate;
  const float* bank;            // the sections of bands 0..6 back to back
  std::int32_t band5Sections;   // 1 at 8000 and 11025 Hz (the top band), else 2
  std::int32_t band6Sections;   // 0 at 8000 and 11025 Hz, else 1
  float sumEnvRelease;
  float bandEnvRelease;
  float gainAdaptStep;
  float slowPole[2];            // {a, b} of the 0.2 Hz one-pole low-pass
  float fastPole[2];            // {a, b} of the 2.05 Hz one-pole low-pass
  std::int32_t lagCount;        // highest correlation lag of the analysis
  const float* analysisFilter;  // two sections, 10 floats
  const float* referenceFilter; // one section, 5 floats
};

constexpr std::int32_t BandSectionCount(const RateTables& tables, int band) {
  if (band < 5) return 2;
  return band == 5 ? tables.band5Sections : tables.band6Sections;
}

// Band j's first section inside the rate's bank.
constexpr const float* BandSectionsOf(const RateTables& tables, int band) {
  const float* sections = tables.bank;
  for (int j = 0; j < band; ++j) sections += kSectionFloats * BandSectionCount(tables, j);
  return sections;
}

constexpr int BankFloats(int band5Sections, int band6Sections) {
  return kSectionFloats * (5 * 2 + band5Sections + band6Sections);
}

}  // namespace zvk
