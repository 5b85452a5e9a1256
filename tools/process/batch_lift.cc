/*
 * Averages the dB values themselves, so a quiet buffer weighs as much as a loud one in the mean.
 */
#include "tools/process/batch_lift.h"

#include <algorithm>
#include <cmath>

#include "host/signal_stats.h"
#include "tools/process/host_layer.h"

namespace zvk_process {

void LiftStats::Add(double inputRms, double outputRms) {
  // Negated comparisons, so that NaN is turned away along with zero.
  if (!(inputRms > 0.0) || !(outputRms > 0.0)) return;
  const double lift = ToDecibels(outputRms) - ToDecibels(inputRms);
  // The first lift replaces the initial 0, so a maximum below 0 dB is kept.
  maxDb = buffers == 0 ? lift : std::max(maxDb, lift);
  sumDb += lift;
  ++buffers;
}

double LiftStats::MeanDb() const {
  return buffers == 0 ? NAN : sumDb / static_cast<double>(buffers);
}

double LiftStats::MaxDb() const { return buffers == 0 ? NAN : maxDb; }

}  // namespace zvk_process
