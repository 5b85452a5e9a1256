// The levels a trace row gives for a run's roles when a role spans two
// channels: a stereo programme's level over both of its channels, and a
// stereo reference's as the module hears it, folded to the mean of its
// channels.
#pragma once

#include <cstdint>

namespace zvk_host {

// RMS over channels [first, first + count) of `frames` interleaved frames
// of `channelCount` channels: the square root of their mean power.
double ChannelsRms(const float* interleaved, std::int64_t frames, int channelCount, int first,
                   int count);

// RMS of (channel first + channel first+1) * 0.5f, the folded reference.
double FoldedRms(const float* interleaved, std::int64_t frames, int channelCount, int first);

}  // namespace zvk_host
