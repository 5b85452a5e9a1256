// Fluctuation measure of the signal analysis: the population standard
// deviation of the last ten level values, in fixed-point steps.
#pragma once

namespace zvk {

// history holds ten values, oldest first. The result is quantised in steps
// of about 0.0055 and saturates at 256.0003.
float HistoryDeviation(const float* history);

}  // namespace zvk
