/*
 * Resets the second channel's state, and restarts a stage in both channels when either one's share
 * fails the check.
 */
#include "engine/stereo_channel.h"

#include "engine/state_recovery.h"

namespace zvk {

void ResetStereoChannel(StereoChannel& second) {
  ResetMultiband(second.bank);
  second.analysis = AnalysisChannel{};
}

void RecoverNonFiniteStereoState(EngineCore& core, StereoChannel& second) {
  if (core.rateRecord != nullptr &&
      !(WithinStateLimit(core.rateRecord->multiband) && WithinStateLimit(second.bank))) {
    ResetMultiband(core.rateRecord->multiband);
    ResetMultiband(second.bank);
  }
  if (!(PrimaryAnalysisWithinStateLimit(core) && WithinStateLimit(second.analysis))) {
    ResetPrimaryAnalysis(core);
    second.analysis = AnalysisChannel{};
  }
  // Stages reset above now pass, which leaves the reference analysis, reference filter and
  // detector to this call.
  RecoverNonFiniteState(core);
}

}  // namespace zvk
