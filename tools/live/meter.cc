/*
 * Formats a meter reading as one line of text, converting the linear RMS to dBFS.
 */
#include "tools/live/meter.h"

#include <cmath>
#include <cstdio>

namespace zvk_live {

std::string FormatMeter(const MeterReading& reading) {
  // Zero has no finite logarithm, so silence shows as -99.9; an RMS of 0.1 gives -20.0.
  double mic = reading.referenceRms > 0.0f ? 20.0 * std::log10(reading.referenceRms) : -200.0;
  if (mic < -99.9) mic = -99.9;
  char line[96];
  std::snprintf(line, sizeof line, "mic %6.1f dBFS  lift %+5.1f dB  gain state %d", mic,
                reading.liftDb, static_cast<int>(reading.gainState));
  return line;
}

}  // namespace zvk_live
