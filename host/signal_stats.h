// Peak, RMS and full-scale count of one channel, accumulated buffer by
// buffer; and the level of one buffer for the trace.
#pragma once

#include <cstdint>
#include <vector>

namespace zvk_host {

struct ChannelStats {
  float peak = 0.0f;  // largest magnitude
  double sumOfSquares = 0.0;
  std::int64_t count = 0;
  std::int64_t fullScale = 0;  // samples with magnitude 1.0 or more

  void Add(float sample);
  double Rms() const;
};

// Per-channel statistics of an interleaved stream.
class StreamStats {
 public:
  explicit StreamStats(int channels) : channels_(static_cast<std::size_t>(channels)) {}
  void Add(const float* interleaved, std::int64_t frames);
  // a.Add(x, frames) and b.Add(y, frames), in one pass over both.
  static void AddBoth(StreamStats& a, const float* x, StreamStats& b, const float* y,
                      std::int64_t frames);
  const std::vector<ChannelStats>& channels() const { return channels_; }

 private:
  std::vector<ChannelStats> channels_;
};

// RMS of channel `channel` of `frames` interleaved frames.
double BufferRms(const float* interleaved, std::int64_t frames, int channelCount, int channel);

// 20 log10(linear); minus infinity for 0.
double ToDecibels(double linear);

}  // namespace zvk_host
