#include "tools/process/signal_stats.h"

#include <cmath>
#include <limits>

namespace zvk_process {

void ChannelStats::Add(float sample) {
  float magnitude = std::fabs(sample);
  if (magnitude > peak) peak = magnitude;
  sumOfSquares += static_cast<double>(sample) * sample;
  ++count;
  if (magnitude >= 1.0f) ++fullScale;
}

double ChannelStats::Rms() const {
  return count == 0 ? 0.0 : std::sqrt(sumOfSquares / static_cast<double>(count));
}

void StreamStats::Add(const float* interleaved, std::int64_t frames) {
  std::size_t channelCount = channels_.size();
  for (std::int64_t k = 0; k < frames; ++k) {
    for (std::size_t c = 0; c < channelCount; ++c) {
      channels_[c].Add(interleaved[static_cast<std::size_t>(k) * channelCount + c]);
    }
  }
}

double BufferRms(const float* interleaved, std::int64_t frames, int channelCount, int channel) {
  if (frames <= 0) return 0.0;
  double sum = 0.0;
  for (std::int64_t k = 0; k < frames; ++k) {
    double x = interleaved[k * channelCount + channel];
    sum += x * x;
  }
  return std::sqrt(sum / static_cast<double>(frames));
}

double ToDecibels(double linear) {
  if (linear <= 0.0) return -std::numeric_limits<double>::infinity();
  return 20.0 * std::log10(linear);
}

}  // namespace zvk_process
