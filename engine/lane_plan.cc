#include "engine/lane_plan.h"

#include <cstdint>

#include "engine/rate_config.h"

namespace zvk {
namespace {

constexpr std::int32_t kAllBits = -1;

const float* SectionCoefficients(const BandFilter& band, int section) {
  return band.coefficients + kBandTableHeaderFloats + kSectionEntryFloats * section +
         kEntryLeadingFloats;
}

// An unused lane computes with zero coefficients and is never written back.
void PlaceSection(LanePlan& plan, int stage, int lane, const float* coefficients,
                  BiquadState* state, bool commit) {
  for (int c = 0; c < kSectionCoefficients; ++c) {
    plan.coefficients[stage][c][lane] = coefficients != nullptr ? coefficients[c] : 0.0f;
  }
  plan.state[stage][lane] = state;
  plan.commit[stage][lane] = commit && state != nullptr ? kAllBits : 0;
}

bool FlushListCoversHead(const RateConfig& rc) {
  static_assert(kBandFlushCount <= 64);
  const float* head = MultibandState(rc);
  std::uint64_t seen = 0;
  for (int i = 0; i < kBandFlushCount; ++i) {
    const float* target = rc.flushTargets[i];
    if (target < head || target >= head + kBandFlushCount) return false;
    seen |= std::uint64_t{1} << (target - head);
  }
  return seen == (std::uint64_t{1} << kBandFlushCount) - 1;
}

}  // namespace

void BuildLanePlan(EngineCore& core, LanePlan& plan) {
  KernelPassTicks* const passTicks = plan.passTicks;
  plan = LanePlan{};
  plan.passTicks = passTicks;
  RateConfig* rc = core.rateConfig;
  plan.rateConfig = rc;
  plan.analysisFilter = core.analysisFilter;
  plan.referenceFilter = core.referenceFilter;
  // The kernel reads these states through the plan, so the plan holds the
  // engine's own addresses.
  plan.analysisFilterState = core.analysisFilterState;
  plan.referenceFilterState = &core.referenceFilterState;
  plan.extraBandEnabled = core.extraBandEnabled != 0 ? 1 : 0;
  plan.referenceFilterEnabled = core.referenceFilterEnabled != 0 ? 1 : 0;
  if (rc == nullptr || core.analysisFilter == nullptr || core.referenceFilter == nullptr) return;
  plan.bandFlushCoversHead = FlushListCoversHead(*rc);

  plan.fits = true;
  for (int j = 0; j < kBandCount; ++j) {
    const BandFilter& band = rc->bands[j];
    plan.bandCoefficients[j] = band.coefficients;
    plan.bandState[j] = band.state;
    plan.bandSections[j] = band.sectionCount;
    // Bands 0..5 have up to two sections, band 6 up to one.
    const std::int32_t most = j < kAdaptiveBands ? 2 : 1;
    if (band.sectionCount < 0 || band.sectionCount > most) plan.fits = false;
    // Every band filters the block through the input slot.
    if (band.source != &rc->inputSlot) plan.fits = false;
  }
  if (!plan.fits) return;

  for (int j = 0; j < kBandCount; ++j) {
    const BandFilter& band = rc->bands[j];
    const bool on = j != kExtraBandLane || plan.extraBandEnabled != 0;
    const bool first = band.sectionCount >= 1;
    PlaceSection(plan, 0, j, first ? SectionCoefficients(band, 0) : nullptr,
                 first ? &band.state[0] : nullptr, on);
    if (j < kAdaptiveBands) {
      const bool second = band.sectionCount == 2;
      PlaceSection(plan, 1, j, second ? SectionCoefficients(band, 1) : nullptr,
                   second ? &band.state[1] : nullptr, true);
    }
    plan.outputFromStage1[j] = band.sectionCount == 1 ? kAllBits : 0;
    plan.silentBand[j] = band.sectionCount == 0 || !on ? kAllBits : 0;
  }
  PlaceSection(plan, 0, kHighPassLane, core.analysisFilter, plan.analysisFilterState, false);
  PlaceSection(plan, 1, kReferenceLowPassLane, core.referenceFilter, plan.referenceFilterState,
               plan.referenceFilterEnabled != 0);
  PlaceSection(plan, 1, kHighPassLane, core.analysisFilter + kSectionCoefficients,
               plan.analysisFilterState + 1, false);
}

bool LanePlanMatches(const EngineCore& core, const LanePlan& plan) {
  const RateConfig* rc = core.rateConfig;
  if (rc == nullptr || plan.rateConfig != rc || plan.analysisFilter != core.analysisFilter ||
      plan.referenceFilter != core.referenceFilter ||
      plan.analysisFilterState != core.analysisFilterState ||
      plan.referenceFilterState != &core.referenceFilterState ||
      plan.extraBandEnabled != (core.extraBandEnabled != 0 ? 1 : 0) ||
      plan.referenceFilterEnabled != (core.referenceFilterEnabled != 0 ? 1 : 0)) {
    return false;
  }
  for (int j = 0; j < kBandCount; ++j) {
    const BandFilter& band = rc->bands[j];
    if (plan.bandCoefficients[j] != band.coefficients || plan.bandState[j] != band.state ||
        plan.bandSections[j] != band.sectionCount) {
      return false;
    }
  }
  return true;
}

bool PrepareLanePlan(EngineCore& core, LanePlan& plan) {
  if (!LanePlanMatches(core, plan)) BuildLanePlan(core, plan);
  return plan.fits;
}

}  // namespace zvk
