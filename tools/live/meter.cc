/*
 * Formats one meter reading as a line of text, merging the channels when they agree.
 */
#include "tools/live/meter.h"

#include <cmath>
#include <cstdio>

namespace zvk_live {

std::string FormatMeter(const MeterReading& reading) {
  // A silent microphone has no logarithm, so it gets a value below the floor of -99.9, which keeps
  // the column width.
  double mic = reading.referenceRms > 0.0f ? 20.0 * std::log10(reading.referenceRms) : -200.0;
  if (mic < -99.9) mic = -99.9;
  char line[96];
  const float* lift = reading.liftDb;
  const std::int32_t* state = reading.gainState;
  if (std::fabs(lift[0] - lift[1]) < 0.5f && state[0] == state[1]) {
    std::snprintf(line, sizeof line, "mic %6.1f dBFS  lift %+5.1f dB  gain state %d", mic,
                  0.5 * (lift[0] + lift[1]), state[0]);
  } else {
    std::snprintf(line, sizeof line, "mic %6.1f dBFS  lift %+5.1f/%+5.1f dB  gain state %d/%d", mic,
                  lift[0], lift[1], state[0], state[1]);
  }
  return line;
}

}  // namespace zvk_live
