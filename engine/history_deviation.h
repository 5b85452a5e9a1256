// Fluctuation measure of the signal analysis: the population standard
// deviation of the last ten level values, in fixed-point steps.
#pragma once

#include <cstdint>

namespace zvk {

// floor(sqrt(m)) for m < 2^31; remainder receives m - root^2.
std::uint32_t IntegerSqrt(std::uint32_t m, std::uint32_t& remainder);

// history holds ten values, oldest first. The result is quantised in steps
// of about 0.0055 and saturates at 256.0003.
float HistoryDeviation(const float* history);

// HistoryDeviation of two windows, with the same bits, their steps side by
// side so that neither waits for the other.
void HistoryDeviations(const float* first, const float* second, float& firstDeviation,
                       float& secondDeviation);

}  // namespace zvk
