// The constants of each engine rate: its filter bank, the multi-band time
// constants, the detector's smoothing pairs, the analysis lag count and the
// analysis high-pass and reference low-pass. The coefficient arrays come
// from tools/design/design_bank.py; the per-rate constants below follow
// their rules, evaluated in double and rounded once:
//   sumEnvRelease  = 1 - 10/fs (100 ms)     bandEnvRelease = 1 - 20/fs (50 ms)
//   gainAdaptStep  = 32/fs
//   slow and fast pairs: bilinear one-pole low-passes at 0.2 Hz and
//   2.05 Hz, K = tan(pi fc / fs), a = K / (1 + K), b = (1 - K) / (1 + K).
#pragma once

#include <cstdint>

#include "engine/filters.h"
#include "engine/tables/rate_tables_banks.h"
#include "engine/tables/rate_tables_filters.h"

namespace zvk {

inline constexpr int kRateCount = 8;

struct RateTables {
  std::int32_t rate;
  const float* bank;            // the seven BandTables back to back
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

// Address of band j's BandTable inside the rate's bank.
constexpr const float* BandTableOf(const RateTables& tables, int band) {
  const float* table = tables.bank;
  for (int j = 0; j < band; ++j)
    table += kBandTableHeaderFloats + kSectionEntryFloats * BandSectionCount(tables, j);
  return table;
}

constexpr int BankFloats(int band5Sections, int band6Sections) {
  return 7 * kBandTableHeaderFloats +
         kSectionEntryFloats * (5 * 2 + band5Sections + band6Sections);
}

inline constexpr RateTables kRateTables8000 = {
    8000, kBank8000, 1, 0, 0.99875f, 0.9975f, 0.004f,
    {7.8533645e-05f, 0.99984294f}, {0.00080438575f, 0.9983912f}, 14,
    kAnalysisHighPass8000, kReferenceLowPass8000};
inline constexpr RateTables kRateTables11025 = {
    11025, kBank11025, 1, 0, 0.999093f, 0.99818593f, 0.0029024943f,
    {5.6987094e-05f, 0.99988604f}, {0.00058381003f, 0.9988324f}, 14,
    kAnalysisHighPass11025, kReferenceLowPass11025};
inline constexpr RateTables kRateTables16000 = {
    16000, kBank16000, 2, 1, 0.999375f, 0.99875f, 0.002f,
    {3.9268365e-05f, 0.99992144f}, {0.00040235464f, 0.9991953f}, 13,
    kAnalysisHighPass16000, kReferenceLowPass16000};
inline constexpr RateTables kRateTables22050 = {
    22050, kBank22050, 2, 1, 0.99954647f, 0.999093f, 0.0014512471f,
    {2.849436e-05f, 0.999943f}, {0.00029199023f, 0.999416f}, 12,
    kAnalysisHighPass22050, kReferenceLowPass22050};
inline constexpr RateTables kRateTables24000 = {
    24000, kBank24000, 2, 1, 0.9995833f, 0.99916667f, 0.0013333333f,
    {2.6179254e-05f, 0.99994767f}, {0.0002682724f, 0.99946344f}, 12,
    kAnalysisHighPass24000, kReferenceLowPass24000};
inline constexpr RateTables kRateTables32000 = {
    32000, kBank32000, 2, 1, 0.9996875f, 0.999375f, 0.001f,
    {1.9634568e-05f, 0.9999607f}, {0.00020121779f, 0.99959755f}, 11,
    kAnalysisHighPass32000, kReferenceLowPass32000};
inline constexpr RateTables kRateTables44100 = {
    44100, kBank44100, 2, 1, 0.99977326f, 0.99954647f, 0.00072562357f,
    {1.4247383e-05f, 0.9999715f}, {0.00014601643f, 0.999708f}, 9,
    kAnalysisHighPass44100, kReferenceLowPass44100};
inline constexpr RateTables kRateTables48000 = {
    48000, kBank48000, 2, 1, 0.9997917f, 0.9995833f, 0.00066666666f,
    {1.3089798e-05f, 0.99997383f}, {0.0001341542f, 0.9997317f}, 8,
    kAnalysisHighPass48000, kReferenceLowPass48000};

// All eight, ascending by rate.
inline constexpr const RateTables* kAllRateTables[kRateCount] = {
    &kRateTables8000,  &kRateTables11025, &kRateTables16000, &kRateTables22050,
    &kRateTables24000, &kRateTables32000, &kRateTables44100, &kRateTables48000,
};

static_assert(sizeof(kBank8000) / sizeof(float) == BankFloats(1, 0));
static_assert(sizeof(kBank11025) / sizeof(float) == BankFloats(1, 0));
static_assert(sizeof(kBank16000) / sizeof(float) == BankFloats(2, 1));
static_assert(sizeof(kBank22050) / sizeof(float) == BankFloats(2, 1));
static_assert(sizeof(kBank24000) / sizeof(float) == BankFloats(2, 1));
static_assert(sizeof(kBank32000) / sizeof(float) == BankFloats(2, 1));
static_assert(sizeof(kBank44100) / sizeof(float) == BankFloats(2, 1));
static_assert(sizeof(kBank48000) / sizeof(float) == BankFloats(2, 1));

}  // namespace zvk
