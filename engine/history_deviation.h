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

// HistoryDeviation of a full history after its oldest value leaves and
// entering comes in, read from the history as it is before the shift.
float ShiftedHistoryDeviation(const float* history, float entering);

// ShiftedHistoryDeviation of two histories, with the same bits, their steps
// side by side so that neither waits for the other.
void ShiftedHistoryDeviations(const float* first, float firstEntering, const float* second,
                              float secondEntering, float& firstDeviation, float& secondDeviation);

// std::round: the nearest integer, halves away from zero, the sign kept;
// written out so that no library call sits in the deviation's chain.
double RoundHalfAwayFromZero(double x);

}  // namespace zvk
