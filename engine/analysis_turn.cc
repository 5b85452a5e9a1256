/*
 * Decides which analyses a block is due, and afterwards publishes their deviations as the
 * fluctuation readings. The analyses belong between the two calls, since CloseAnalyses copies what
 * they left in core.
 */
#include "engine/analysis_turn.h"

#include "engine/gain_state.h"
#include "engine/tables/gain_state_tables.h"

namespace zvk {

AnalysisTurn OpenAnalyses(EngineCore& core, std::int32_t n) {
  AnalysisTurn turn{core.detector.enabled != 0 && n > core.lagCount + 1, false, false};
  if (!turn.open) return turn;
  if (core.referenceAnalysisEnabled != 0) {
    core.analysisCounter = core.analysisCounter + 1;
    // With a period of 4 the fourth open block is due. The counter restarts only in CloseAnalyses,
    // so an unclosed turn leaves the next one due as well.
    turn.reference = core.analysisCounter >= core.analysisPeriod;
  }
  turn.primary = core.primaryAnalysisEnabled != 0;
  return turn;
}

float CloseAnalyses(EngineCore& core, const AnalysisTurn& turn) {
  if (core.referenceAnalysisEnabled == 0) {
    core.referenceAnalysis.fluctuation = 0.0f;
  } else if (turn.reference) {
    core.referenceAnalysis.fluctuation = core.referenceAnalysis.deviation;
    core.analysisCounter = 0;
  }
  if (turn.primary) {
    core.primaryAnalysis.fluctuation = core.primaryAnalysis.deviation;
  } else {
    core.primaryAnalysis.fluctuation = core.primaryThreshold + kUnanalysedPrimaryMargin;
  }
  return RunGainStateMachines(core);
}

}  // namespace zvk
