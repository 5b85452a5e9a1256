// The one-line terminal meter: microphone level, lift and gain state.
#pragma once

#include <string>

#include "tools/live/stereo_leveller.h"

namespace zvk_live {

// "mic  -41.3 dBFS  lift  +3.2 dB  gain state 4": the one lift and state
// of both channels.
std::string FormatMeter(const MeterReading& reading);

}  // namespace zvk_live
