#include "tools/process/signal_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

#if defined(__SSE2__)
// One or two interleaved channels, four samples at a time: lane j of a
// vector holds channel j % channels. The peak and the full-scale count do
// not depend on the order the samples are seen in (a NaN is never larger
// and never full scale); each channel's sum of squares is added sample by
// sample in stream order, as ChannelStats::Add does: for two channels the
// two lanes of one double vector are the two channels' sums.
void AddOneOrTwo(ChannelStats* stats, int channels, const float* x, std::int64_t frames) {
  const std::int64_t samples = frames * channels;
  const __m128 signBit = _mm_set1_ps(-0.0f);
  const __m128 one = _mm_set1_ps(1.0f);
  __m128 peak = _mm_setzero_ps();
  __m128i fullScale = _mm_setzero_si128();
  std::int64_t fullScaleTotal[4] = {0, 0, 0, 0};
  int lanesCounted = 0;  // vectors since fullScale was last folded
  __m128d sum2 = _mm_set_pd(channels == 2 ? stats[1].sumOfSquares : 0.0, stats[0].sumOfSquares);
  double sum1 = stats[0].sumOfSquares;

  auto foldFullScale = [&] {
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), fullScale);
    for (int j = 0; j < 4; ++j) fullScaleTotal[j] += lanes[j];
    fullScale = _mm_setzero_si128();
    lanesCounted = 0;
  };

  std::int64_t i = 0;
  for (; i + 4 <= samples; i += 4) {
    __m128 v = _mm_loadu_ps(x + i);
    __m128 magnitude = _mm_andnot_ps(signBit, v);
    peak = _mm_max_ps(magnitude, peak);  // magnitude > peak ? magnitude : peak
    fullScale = _mm_sub_epi32(fullScale, _mm_castps_si128(_mm_cmpge_ps(magnitude, one)));
    if (++lanesCounted == (1 << 30)) foldFullScale();
    __m128d low = _mm_cvtps_pd(v);
    __m128d high = _mm_cvtps_pd(_mm_movehl_ps(v, v));
    if (channels == 2) {
      sum2 = _mm_add_pd(sum2, _mm_mul_pd(low, low));
      sum2 = _mm_add_pd(sum2, _mm_mul_pd(high, high));
    } else {
      __m128d lowSquares = _mm_mul_pd(low, low);
      __m128d highSquares = _mm_mul_pd(high, high);
      sum1 += _mm_cvtsd_f64(lowSquares);
      sum1 += _mm_cvtsd_f64(_mm_unpackhi_pd(lowSquares, lowSquares));
      sum1 += _mm_cvtsd_f64(highSquares);
      sum1 += _mm_cvtsd_f64(_mm_unpackhi_pd(highSquares, highSquares));
    }
  }
  foldFullScale();
  alignas(16) float peaks[4];
  _mm_store_ps(peaks, peak);
  alignas(16) double sums[2];
  _mm_store_pd(sums, sum2);
  if (channels == 2) {
    stats[0].sumOfSquares = sums[0];
    stats[1].sumOfSquares = sums[1];
  } else {
    stats[0].sumOfSquares = sum1;
  }
  for (int j = 0; j < 4; ++j) {
    ChannelStats& s = stats[j % channels];
    if (peaks[j] > s.peak) s.peak = peaks[j];
    s.fullScale += fullScaleTotal[j];
  }
  // The last frame when the samples do not fill a vector: i is a whole
  // number of frames, since 4 is.
  const std::int64_t framesDone = i / channels;
  for (int c = 0; c < channels; ++c) stats[c].count += framesDone;
  for (; i < samples; ++i) stats[i % channels].Add(x[i]);
}
#endif

}  // namespace

void StreamStats::Add(const float* interleaved, std::int64_t frames) {
  if (frames <= 0) return;
  const std::size_t channelCount = channels_.size();
#if defined(__SSE2__)
  if (channelCount == 1 || channelCount == 2) {
    AddOneOrTwo(channels_.data(), static_cast<int>(channelCount), interleaved, frames);
    return;
  }
#endif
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
