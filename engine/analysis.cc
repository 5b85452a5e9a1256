#include "engine/analysis.h"

#include <math.h>

#include <cmath>
#include <cstdint>

#include "engine/filters.h"

namespace zvk {
namespace {

constexpr int kMaxLags = 16;  // lags 0..15

constexpr float kRmsNew = 0.25f;
constexpr float kRmsOld = 0.75f;
constexpr float kRatioNew = 0.15f;
constexpr float kRatioOld = 0.85f;
constexpr float kRmsGuard = 0.00001f;
constexpr float kLevelScale = 32768.0f;
constexpr float kLevelExponent = 0.18f;
constexpr float kLevelOffset = 6.0f;
constexpr float kHistoryMean = 0.1f;
constexpr float kDeviationRelease = 0.99f;
constexpr float kDeviationNew = 0.01f;

// Fixed-point steps of the deviation.
constexpr float kVarianceScale = 0.000015258789f;  // 2^-16
constexpr double kVarianceToFixed = 2147483648.0;  // 2^31
constexpr double kFixedMin = -2147483648.0;
constexpr double kFixedMax = 2147483647.0;
constexpr double kFixedToUnit = 4.656612875245797e-10;  // 1 / (2^31 - 1)
constexpr float kSqrt2 = 1.4142135f;
constexpr float kDeviationScale = 65536.0f;

// The per-input state the analysis reads and writes.
struct AnalysisState {
  float& rms;
  float& ratio;
  float* history;
  std::int32_t& historyCount;
  float& deviation;
};

AnalysisState StateFor(EngineCore& core, AnalysisKind kind) {
  if (kind == AnalysisKind::Reference) {
    return {core.referenceRms, core.referenceRatio, core.referenceHistory,
            core.referenceHistoryCount, core.referenceDeviation};
  }
  return {core.primaryRms, core.primaryRatio, core.primaryHistory, core.primaryHistoryCount,
          core.primaryDeviation};
}

// floor(sqrt(m)) by the bit-pair method; remainder receives m - root^2.
std::uint32_t IntegerSqrt(std::uint32_t m, std::uint32_t& remainder) {
  std::uint32_t root = 0;
  for (std::uint32_t bit = 1u << 30; bit != 0; bit >>= 2) {
    if (m >= root + bit) {
      m -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
  }
  remainder = m;
  return root;
}

// Quantised population standard deviation of the ten history values.
float HistoryDeviation(const float* h) {
  float sum = 0.0f;
  for (int i = 0; i < kHistoryLength; ++i) sum = sum + h[i];
  const float mean = sum * kHistoryMean;

  float squares = 0.0f;
  for (int i = 0; i < kHistoryLength; ++i) {
    const float d = h[i] - mean;
    squares = squares + d * d;
  }
  const float variance = squares * kHistoryMean * kVarianceScale;

  double scaled = std::round(static_cast<double>(variance) * kVarianceToFixed);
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
  return static_cast<float>(unit) * kSqrt2 * kDeviationScale;
}

}  // namespace

std::int32_t AnalyzeBlock(EngineCore& core, const float* input, float* scratch, std::int32_t n,
                          float& fluctuation, float& level, AnalysisKind kind) {
  AnalysisState state = StateFor(core, kind);

  // The reference is measured above 500 Hz, on a copy so that the block
  // itself reaches the rest of the pipeline unfiltered.
  const float* y = input;
  if (kind == AnalysisKind::Reference) {
    for (std::int32_t i = 0; i < n; ++i) scratch[i] = input[i];
    RunBiquad(scratch, scratch, n, core.analysisFilter, core.analysisFilterState[0]);
    RunBiquad(scratch, scratch, n, core.analysisFilter + 5, core.analysisFilterState[1]);
    y = scratch;
  }

  float energy = 0.0f;
  for (std::int32_t i = 0; i < n; ++i) energy = energy + y[i] * y[i];
  state.rms = std::sqrt(energy / static_cast<float>(n)) * kRmsNew + state.rms * kRmsOld;

  // Lag sums, weighted for a 64-frame block whatever n is.
  const std::int32_t lags = core.lagCount < kMaxLags ? core.lagCount : kMaxLags - 1;
  float lagSum[kMaxLags] = {};
  for (std::int32_t k = 0; k <= lags; ++k) {
    float sum = 0.0f;
    for (std::int32_t i = 0; i < n - k; ++i) sum = sum + y[i] * y[i + k];
    lagSum[k] = std::fabs(sum) * core.lagWeight[k];
  }
  float sideLags = 0.0f;
  for (std::int32_t k = 1; k <= lags; ++k) sideLags = sideLags + lagSum[k];
  const float ratio = (2.0f * sideLags + lagSum[0]) / (state.rms + kRmsGuard);

  state.ratio = ratio * kRatioNew + state.ratio * kRatioOld;
  // The C library's single-precision powf, not a faster approximation:
  // the level is compared against fixed boundaries.
  const float blockLevel = powf(state.ratio * kLevelScale, kLevelExponent) - kLevelOffset;

  if (state.historyCount < kHistoryLength) {
    const std::int32_t slot = state.historyCount < 0 ? 0 : state.historyCount;
    state.history[slot] = blockLevel;
    state.historyCount = slot + 1;
  } else {
    for (int i = 0; i + 1 < kHistoryLength; ++i) state.history[i] = state.history[i + 1];
    state.history[kHistoryLength - 1] = blockLevel;
    const float d = HistoryDeviation(state.history);
    // Instant rise, slow fall.
    if (d > state.deviation) {
      state.deviation = d;
    } else {
      state.deviation = state.deviation * kDeviationRelease + d * kDeviationNew;
    }
  }

  fluctuation = state.deviation;
  level = blockLevel;
  return 0;
}

}  // namespace zvk
