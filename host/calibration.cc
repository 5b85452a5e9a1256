#include "host/calibration.h"

#include <algorithm>
#include <cmath>

#include "interface/parameter_table.h"

namespace zvk_host {

std::int32_t ReferenceGainForOnset(double onsetDbfs) {
  const auto& row = zvk_parameters::kParameters[ParamReferenceGainDb];
  double gain = std::round(kOnsetAtUnityGainDbfs - onsetDbfs);
  return static_cast<std::int32_t>(
      std::clamp(gain, static_cast<double>(row.minimum), static_cast<double>(row.maximum)));
}

double LevelDbfs(const float* samples, std::size_t count) {
  double sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  if (count == 0 || sum <= 0.0) return -200.0;
  return 10.0 * std::log10(sum / static_cast<double>(count));
}

}  // namespace zvk_host
