#include "engine/history_deviation.h"

#include <cmath>
#include <cstdint>

#include "engine/engine_state.h"

namespace zvk {
namespace {

constexpr float kHistoryMean = 0.1f;

// Fixed-point steps of the deviation.
constexpr float kVarianceScale = 0.000015258789f;  // 2^-16
constexpr double kVarianceToFixed = 2147483648.0;  // 2^31
constexpr double kFixedMin = -2147483648.0;
constexpr double kFixedMax = 2147483647.0;
constexpr double kFixedToUnit = 4.656612875245797e-10;  // 1 / (2^31 - 1)
constexpr float kSqrt2 = 1.4142135f;
constexpr float kDeviationScale = 65536.0f;

}  // namespace

std::uint32_t IntegerSqrt(std::uint32_t m, std::uint32_t& remainder) {
  // The double square root of an integer below 2^31 truncates to the same
  // root as the bit-pair method (2^30, 2^28, ... 2^0), checked for every
  // m < 2^31, without its sixteen unpredictable branches.
  const std::uint32_t root = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(m)));
  remainder = m - root * root;
  return root;
}

double RoundHalfAwayFromZero(double x) {
  // From 2^52 on every double is an integer; NaN and the infinities pass.
  if (!(std::fabs(x) < 4503599627370496.0)) return x;
  const double toward = static_cast<double>(static_cast<std::int64_t>(x));
  const double rest = x - toward;  // exact: both lie within one unit
  double rounded = toward;
  if (rest >= 0.5) rounded = toward + 1.0;
  if (rest <= -0.5) rounded = toward - 1.0;
  return std::copysign(rounded, x);
}

namespace {

// The ten values of a window, oldest first: a history as it stands, or a
// full history after its oldest value leaves and the block's level enters,
// read before the shift is written, so that the level goes straight from
// its register into the sums.
struct StoredWindow {
  const float* history;
  float operator()(int i) const { return history[i]; }
};
struct ShiftedWindow {
  const float* history;
  float entering;
  float operator()(int i) const { return i + 1 < kHistoryLength ? history[i + 1] : entering; }
};

// Quantised population standard deviation of the ten values of a window,
// for count windows at once: each window's steps are the single window's,
// in its order, but the windows advance side by side so that their
// dependency chains overlap.
template <int count, typename Window>
void DeviationsInLockstep(const Window (&h)[count], float (&deviation)[count]) {
  float sum[count];
  float mean[count];
  for (int w = 0; w < count; ++w) sum[w] = 0.0f;
  for (int i = 0; i < kHistoryLength; ++i) {
    for (int w = 0; w < count; ++w) sum[w] = sum[w] + h[w](i);
  }
  for (int w = 0; w < count; ++w) mean[w] = sum[w] * kHistoryMean;

  float squares[count];
  for (int w = 0; w < count; ++w) squares[w] = 0.0f;
  for (int i = 0; i < kHistoryLength; ++i) {
    for (int w = 0; w < count; ++w) {
      const float d = h[w](i) - mean[w];
      squares[w] = squares[w] + d * d;
    }
  }

  for (int w = 0; w < count; ++w) {
    const float variance = squares[w] * kHistoryMean * kVarianceScale;
    double scaled = RoundHalfAwayFromZero(static_cast<double>(variance) * kVarianceToFixed);
    // A not-a-number variance (a non-finite level in the window) has no
    // meaningful fixed-point value; it counts as no fluctuation.
    if (std::isnan(scaled)) scaled = 0.0;
    if (scaled > kFixedMax) scaled = kFixedMax;
    if (scaled < kFixedMin) scaled = kFixedMin;
    const std::int32_t m = static_cast<std::int32_t>(scaled);

    std::int32_t s = m;
    if (m > 1) {
      std::uint32_t remainder = 0;
      const std::uint32_t root = IntegerSqrt(static_cast<std::uint32_t>(m), remainder);
      s = static_cast<std::int32_t>(remainder >= root ? root + 1 : root);
    }
    // s * 128 stays in range: s is at most 46341 above 1 and never negative,
    // because the variance is a sum of squares.
    double unit = static_cast<double>(static_cast<float>(s * 128)) * kFixedToUnit;
    if (unit > 1.0) unit = 1.0;
    if (unit < -1.0) unit = -1.0;
    deviation[w] = static_cast<float>(unit) * kSqrt2 * kDeviationScale;
  }
}

}  // namespace

float HistoryDeviation(const float* history) {
  float deviation[1];
  DeviationsInLockstep<1>({StoredWindow{history}}, deviation);
  return deviation[0];
}

float ShiftedHistoryDeviation(const float* history, float entering) {
  float deviation[1];
  DeviationsInLockstep<1>({ShiftedWindow{history, entering}}, deviation);
  return deviation[0];
}

void ShiftedHistoryDeviations(const float* first, float firstEntering, const float* second,
                              float secondEntering, float& firstDeviation, float& secondDeviation) {
  float deviation[2];
  DeviationsInLockstep<2>(
      {ShiftedWindow{first, firstEntering}, ShiftedWindow{second, secondEntering}}, deviation);
  firstDeviation = deviation[0];
  secondDeviation = deviation[1];
}

}  // namespace zvk
