/*
 * Computes RMS levels of interleaved frames as linear amplitudes, not dB, summing squares in
 * double and returning 0 for an empty range. Channel indices are not checked against channelCount,
 * so callers must pass a range that lies within the frame.
 */
#include "host/channel_levels.h"

#include <cmath>
#include <cstddef>

namespace zvk_host {

double ChannelsRms(const float* interleaved, std::int64_t frames, int channelCount, int first,
                   int count) {
  if (frames <= 0 || count <= 0) return 0.0;
  double sum = 0.0;
  for (std::int64_t k = 0; k < frames; ++k) {
    const float* frame = interleaved + k * channelCount;
    for (int c = first; c < first + count; ++c) sum += static_cast<double>(frame[c]) * frame[c];
  }
  // The divisor counts samples, not frames: channels at a steady 0.6 and 0 give sqrt(0.36 / 2),
  // about 0.42.
  return std::sqrt(sum / static_cast<double>(frames * count));
}

double FoldedRms(const float* interleaved, std::int64_t frames, int channelCount, int first) {
  if (frames <= 0) return 0.0;
  double sum = 0.0;
  for (std::int64_t k = 0; k < frames; ++k) {
    const float* frame = interleaved + k * channelCount;
    // Folding comes before squaring, so opposite channels cancel: 0.5 and -0.5 give 0 here but 0.5
    // from ChannelsRms.
    const float heard = (frame[first] + frame[first + 1]) * 0.5f;
    sum += static_cast<double>(heard) * heard;
  }
  return std::sqrt(sum / static_cast<double>(frames));
}

}  // namespace zvk_host
