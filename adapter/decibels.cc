/*
 * Converts whole decibels to linear gains by table index, and gains back to decibels by exact
 * search in sorted tables. A read-back that finds no equal entry falls through to a logarithm and
 * Truncate.
 */
#include "adapter/decibels.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "adapter/tables/decibel_tables.h"

namespace zvk_adapter {

namespace {

using namespace zvk_adapter_tables;

constexpr std::int32_t kMostNegative = std::numeric_limits<std::int32_t>::min();

// The rule the tables were made by, for arguments a host cannot reach
// through the parameter map (a caller of the engine's own setters).
std::int32_t Truncate(double x) {
  // The negated test also catches not-a-number, which the logarithm of a negative level gives;
  // casting such a value to an integer would be undefined.
  if (!(x > -2147483649.0 && x < 2147483648.0)) return kMostNegative;
  return static_cast<std::int32_t>(x);
}

}  // namespace

float DecibelLevel(std::int32_t db) {
  if (db < kLowestDecibel) return 0.0f;
  if (db > kHighestDecibel) return std::numeric_limits<float>::infinity();
  return static_cast<float>(kDecibelGains[db - kLowestDecibel]);
}

double ReferenceGainAbove(std::int32_t db) {
  if (db > kHighestDecibel) return std::numeric_limits<double>::infinity();
  // There is no lower check here: a db below kLowestDecibel would index before the table.
  return kDecibelGains[db - kLowestDecibel];
}

std::int32_t LevelDecibels(float level) {
  if (level == 0.0f) return kMostNegative;
  const LevelReadBack* end = std::end(kLevelReadBacks);
  const LevelReadBack* found =
      std::lower_bound(std::begin(kLevelReadBacks), end, level,
                       [](const LevelReadBack& entry, float x) { return entry.level < x; });
  if (found != end && found->level == level) return found->decibels;
  return Truncate(std::log10(level) * 20.0f);
}

std::int32_t ReferenceGainDecibels(double gain) {
  if (gain == static_cast<double>(std::numeric_limits<float>::max())) {
    return kLargestReferenceGainReadBack;
  }
  // The search starts at the 1 dB entry, so the offset it finds also indexes the read-backs: the
  // gain for 6 dB sits at offset 5.
  const double* first = kDecibelGains + (1 - kLowestDecibel);
  const double* end = std::end(kDecibelGains);
  const double* found = std::lower_bound(first, end, gain);
  if (found != end && *found == gain) return kReferenceGainReadBacks[found - first];
  return Truncate(std::log10(gain) * 20.0);
}

}  // namespace zvk_adapter
