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

// What the lift measures over a stretch of two streams, an input x and its
// processed output y, frame by frame in frame order: the mean square of
// x's programme channels [programmeFirst, programmeFirst + programmeCount),
// the mean square of all of y's channels, and the square of x's channel
// `reference` (none for -1), or with referenceCount 2 of the float mean
// of it and the next, as the module folds a stereo reference. The sums go
// on from the values they hold.
struct LiftSums {
  int programmeFirst = 0;
  int programmeCount = 1;
  int reference = -1;
  int referenceCount = 1;
  double programme = 0.0;
  double output = 0.0;
  double referenceSum = 0.0;
};

// Per-channel statistics of an interleaved stream.
class StreamStats {
 public:
  explicit StreamStats(int channels) : channels_(static_cast<std::size_t>(channels)) {}
  void Add(const float* interleaved, std::int64_t frames);
  // a.Add(x, frames) and b.Add(y, frames), in one pass over both; with
  // `lift`, the same pass adds x's and y's frames to its sums too.
  static void AddBoth(StreamStats& a, const float* x, StreamStats& b, const float* y,
                      std::int64_t frames, LiftSums* lift = nullptr);
  // The lift's sums alone, frame by frame.
  static void AddLift(const float* x, int channelsX, const float* y, int channelsY,
                      std::int64_t frames, LiftSums& lift);
  const std::vector<ChannelStats>& channels() const { return channels_; }

 private:
  std::vector<ChannelStats> channels_;
};

// RMS of channel `channel` of `frames` interleaved frames.
double BufferRms(const float* interleaved, std::int64_t frames, int channelCount, int channel);

// 20 log10(linear); minus infinity for 0.
double ToDecibels(double linear);

}  // namespace zvk_host
