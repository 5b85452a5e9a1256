/*
 * Lays the filter bank and the reference filters out as two stages of lanes, then picks the
 * fastest kernel available. Each lane gets a copy of its coefficients and masks telling whether a
 * section is there and whether its result is committed. The plan is a snapshot of the bands and
 * switches, so a change to them reaches it only when it is built again.
 */
#include "engine/lane_plan.h"

#include <cstdint>

#include "engine/engine_state.h"
#include "engine/rate_record.h"
#include "engine/vector_kernel.h"

namespace zvk {
namespace {

constexpr std::int32_t kAllBits = -1;

const float* SectionCoefficients(const BandFilter& band, int section) {
  return band.coefficients + kSectionFloats * section;
}

// An unused lane computes with zero coefficients and is never written back.
void PlaceSection(LanePlan& plan, int stage, int lane, const float* coefficients, bool commit) {
  for (int c = 0; c < kSectionFloats; ++c) {
    plan.coefficients[stage][c][lane] = coefficients != nullptr ? coefficients[c] : 0.0f;
  }
  const bool present = coefficients != nullptr;
  plan.present[stage][lane] = present ? kAllBits : 0;
  plan.commit[stage][lane] = commit && present ? kAllBits : 0;
}

// True when every band has at most the sections its lanes hold.
bool BankFitsLanes(const RateRecord& rc) {
  for (int j = 0; j < kBandCount; ++j) {
    const BandFilter& band = rc.bands[j];
    // Bands 0..5 have up to two sections, band 6 up to one.
    const std::int32_t most = j < kAdaptiveBands ? 2 : 1;
    // Stage 1 takes second sections from the adaptive bands only, so a second section in band 6
    // would have no lane.
    if (band.sectionCount < 0 || band.sectionCount > most) return false;
  }
  return true;
}

}  // namespace

void BuildLanePlan(EngineCore& core) {
  RateRecord* rc = core.rateRecord;
  if (rc == nullptr) return;
  LanePlan& plan = rc->lanes;
  plan = LanePlan{};
  // Returning here leaves the plan just cleared, with nothing left from an earlier build.
  if (core.analysisFilter == nullptr || core.referenceFilter == nullptr || !BankFitsLanes(*rc)) {
    return;
  }
  const bool extraBand = core.extraBandEnabled != 0;
  for (int j = 0; j < kBandCount; ++j) {
    const BandFilter& band = rc->bands[j];
    // Only the extra band can be off: its section then stays present but uncommitted, and
    // silentBand is set for it below.
    const bool on = j != kExtraBandLane || extraBand;
    PlaceSection(plan, 0, j, band.sectionCount >= 1 ? SectionCoefficients(band, 0) : nullptr, on);
    if (j < kAdaptiveBands) {
      PlaceSection(plan, 1, j, band.sectionCount == 2 ? SectionCoefficients(band, 1) : nullptr,
                   true);
    }
    // Set for a band whose only section went into stage 0 above; with two sections it is 0, and
    // with none silentBand takes over.
    plan.outputFromStage1[j] = band.sectionCount == 1 ? kAllBits : 0;
    plan.silentBand[j] = band.sectionCount == 0 || !on ? kAllBits : 0;
  }
  PlaceSection(plan, 0, kHighPassLane, core.analysisFilter, false);
  PlaceSection(plan, 1, kReferenceLowPassLane, core.referenceFilter,
               core.referenceFilterEnabled != 0);
  PlaceSection(plan, 1, kHighPassLane, core.analysisFilter + kSectionFloats, false);
  plan.fastest = VectorKernelAvailable() ? Kernel::kVector : Kernel::kScalar;
}

}  // namespace zvk
