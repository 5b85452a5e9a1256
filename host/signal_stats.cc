#include "host/signal_stats.h"

#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zvk_host {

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

// Frames `from` to `frames`, sample by sample.
void AddTail(ChannelStats* stats, std::size_t channels, const float* x, std::int64_t from,
             std::int64_t frames) {
  for (std::int64_t k = from; k < frames; ++k) {
    for (std::size_t c = 0; c < channels; ++c) {
      stats[c].Add(x[static_cast<std::size_t>(k) * channels + c]);
    }
  }
}

// Frames `from` to `frames` of the lift's sums, frame by frame: each
// frame's mean squares divided by their counts, as LiftMeter adds them.
void AddLiftTail(const float* x, int channelsX, const float* y, int channelsY, std::int64_t from,
                 std::int64_t frames, LiftSums& lift) {
  for (std::int64_t k = from; k < frames; ++k) {
    const float* in = x + static_cast<std::size_t>(k) * channelsX;
    const float* out = y + static_cast<std::size_t>(k) * channelsY;
    double programme = 0.0;
    for (int c = lift.programmeFirst; c < lift.programmeFirst + lift.programmeCount; ++c) {
      programme += static_cast<double>(in[c]) * in[c];
    }
    double processed = 0.0;
    for (int c = 0; c < channelsY; ++c) processed += static_cast<double>(out[c]) * out[c];
    lift.programme += programme / lift.programmeCount;
    lift.output += processed / channelsY;
    if (lift.reference >= 0) {
      const float heard = lift.referenceCount == 2
                              ? (in[lift.reference] + in[lift.reference + 1]) * 0.5f
                              : in[lift.reference];
      lift.referenceSum += static_cast<double>(heard) * heard;
    }
  }
}

#if defined(__SSE2__)
// The statistics of one stream of kChannels (one or two) interleaved
// channels, two frames at a time: lane j of a vector holds channel
// j % kChannels (a mono step fills lanes 0 and 1, and the zeros in lanes 2
// and 3 change neither the peak nor the count). The peak and the
// full-scale count do not depend on the order the samples are seen in (a
// NaN is never larger and never full scale); each channel's sum of squares
// is added sample by sample in stream order, as ChannelStats::Add does: for
// two channels the two lanes of one double vector are the two sums.
template <int kChannels>
class TwoFrameStats {
 public:
  explicit TwoFrameStats(const ChannelStats* stats)
      : sums_(_mm_set_pd(kChannels == 2 ? stats[1].sumOfSquares : 0.0, stats[0].sumOfSquares)),
        sum_(stats[0].sumOfSquares) {}

  // Also leaves the step's squares in `squares`: frame f's channel c at
  // f * kChannels + c.
  void Step(const float* x, double* squares) {
    const __m128 v = kChannels == 2
                         ? _mm_loadu_ps(x)
                         : _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x)));
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
    peak_ = _mm_max_ps(magnitude, peak_);  // magnitude > peak ? magnitude : peak
    fullScale_ =
        _mm_sub_epi32(fullScale_, _mm_castps_si128(_mm_cmpge_ps(magnitude, _mm_set1_ps(1.0f))));
    if (++steps_ == (1 << 30)) FoldFullScale();
    const __m128d low = _mm_cvtps_pd(v);
    const __m128d lowSquares = _mm_mul_pd(low, low);
    _mm_storeu_pd(squares, lowSquares);
    if (kChannels == 2) {
      const __m128d high = _mm_cvtps_pd(_mm_movehl_ps(v, v));
      const __m128d highSquares = _mm_mul_pd(high, high);
      _mm_storeu_pd(squares + 2, highSquares);
      sums_ = _mm_add_pd(sums_, lowSquares);
      sums_ = _mm_add_pd(sums_, highSquares);
    } else {
      sum_ += _mm_cvtsd_f64(lowSquares);
      sum_ += _mm_cvtsd_f64(_mm_unpackhi_pd(lowSquares, lowSquares));
    }
  }

  // Hands the statistics of `frames` frames back to `stats`.
  void Store(ChannelStats* stats, std::int64_t frames) {
    FoldFullScale();
    alignas(16) float peaks[4];
    _mm_store_ps(peaks, peak_);
    alignas(16) double sums[2];
    _mm_store_pd(sums, sums_);
    for (int j = 0; j < 4; ++j) {
      ChannelStats& s = stats[j % kChannels];
      if (peaks[j] > s.peak) s.peak = peaks[j];
      s.fullScale += fullScale64_[j];
    }
    for (int c = 0; c < kChannels; ++c) {
      stats[c].sumOfSquares = kChannels == 2 ? sums[c] : sum_;
      stats[c].count += frames;
    }
  }

 private:
  void FoldFullScale() {
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), fullScale_);
    for (int j = 0; j < 4; ++j) fullScale64_[j] += lanes[j];
    fullScale_ = _mm_setzero_si128();
    steps_ = 0;
  }

  __m128 peak_ = _mm_setzero_ps();
  __m128i fullScale_ = _mm_setzero_si128();
  std::int64_t fullScale64_[4] = {0, 0, 0, 0};
  int steps_ = 0;
  __m128d sums_;  // two channels
  double sum_;    // one channel
};

template <int kChannels>
void AddOne(ChannelStats* stats, const float* x, std::int64_t frames) {
  TwoFrameStats<kChannels> block(stats);
  double squares[4];
  std::int64_t k = 0;
  for (; k + 2 <= frames; k += 2) block.Step(x + k * kChannels, squares);
  block.Store(stats, k);
  AddTail(stats, kChannels, x, k, frames);
}

// Two streams in one pass, so that the two streams' sums, each a chain of
// dependent additions, are added side by side.
// With `lift`, the lift's sums are added from the same squares, two frames
// a step; each of its three sums is one chain of additions in frame order
// beside the statistics' own.
template <int kChannelsA, int kChannelsB>
void AddTwo(ChannelStats* a, const float* x, ChannelStats* b, const float* y, std::int64_t frames,
            LiftSums* lift) {
  TwoFrameStats<kChannelsA> blockA(a);
  TwoFrameStats<kChannelsB> blockB(b);
  double squaresA[4];
  double squaresB[4];
  std::int64_t k = 0;
  if (lift == nullptr) {
    for (; k + 2 <= frames; k += 2) {
      blockA.Step(x + k * kChannelsA, squaresA);
      blockB.Step(y + k * kChannelsB, squaresB);
    }
  } else {
    // Each frame's mean squares as AddLiftTail forms them: 0 + a + b is
    // a + b, and with counts of 1 or 2 a product with 1 or 0.5 is the
    // division exactly. The sums stay in registers for the loop.
    const int first = lift->programmeFirst;
    const bool twoProgrammeChannels = lift->programmeCount == 2;
    const double programmeScale = twoProgrammeChannels ? 0.5 : 1.0;
    constexpr double kOutputScale = kChannelsB == 2 ? 0.5 : 1.0;
    const int reference = lift->reference;
    double programmeSum = lift->programme;
    double outputSum = lift->output;
    double referenceSum = lift->referenceSum;
    for (; k + 2 <= frames; k += 2) {
      blockA.Step(x + k * kChannelsA, squaresA);
      blockB.Step(y + k * kChannelsB, squaresB);
      for (int f = 0; f < 2; ++f) {
        const double* sx = squaresA + f * kChannelsA;
        const double* sy = squaresB + f * kChannelsB;
        const double programme = twoProgrammeChannels ? sx[first] + sx[first + 1] : sx[first];
        const double processed = kChannelsB == 2 ? sy[0] + sy[1] : sy[0];
        programmeSum += programme * programmeScale;
        outputSum += processed * kOutputScale;
        if (reference >= 0) referenceSum += sx[reference];
      }
    }
    lift->programme = programmeSum;
    lift->output = outputSum;
    lift->referenceSum = referenceSum;
  }
  blockA.Store(a, k);
  blockB.Store(b, k);
  if (lift != nullptr) AddLiftTail(x, kChannelsA, y, kChannelsB, k, frames, *lift);
  AddTail(a, kChannelsA, x, k, frames);
  AddTail(b, kChannelsB, y, k, frames);
}
#endif

}  // namespace

void StreamStats::Add(const float* interleaved, std::int64_t frames) {
  if (frames <= 0) return;
#if defined(__SSE2__)
  if (channels_.size() == 1) return AddOne<1>(channels_.data(), interleaved, frames);
  if (channels_.size() == 2) return AddOne<2>(channels_.data(), interleaved, frames);
#endif
  AddTail(channels_.data(), channels_.size(), interleaved, 0, frames);
}

void StreamStats::AddBoth(StreamStats& a, const float* x, StreamStats& b, const float* y,
                          std::int64_t frames, LiftSums* lift) {
  if (frames <= 0) return;
  const std::size_t channelsA = a.channels_.size();
  const std::size_t channelsB = b.channels_.size();
#if defined(__SSE2__)
  ChannelStats* sa = a.channels_.data();
  ChannelStats* sb = b.channels_.data();
  // The vector pass takes the lift's channels of these layouts.
  const bool liftFits =
      lift == nullptr ||
      (lift->programmeCount >= 1 &&
       lift->programmeFirst + lift->programmeCount <= static_cast<int>(channelsA) &&
       lift->programmeCount <= 2 && lift->reference < static_cast<int>(channelsA) &&
       lift->referenceCount == 1);
  if (!liftFits) {
    AddBoth(a, x, b, y, frames);
    AddLift(x, static_cast<int>(channelsA), y, static_cast<int>(channelsB), frames, *lift);
    return;
  }
  if (channelsA == 1 && channelsB == 1) return AddTwo<1, 1>(sa, x, sb, y, frames, lift);
  if (channelsA == 1 && channelsB == 2) return AddTwo<1, 2>(sa, x, sb, y, frames, lift);
  if (channelsA == 2 && channelsB == 1) return AddTwo<2, 1>(sa, x, sb, y, frames, lift);
  if (channelsA == 2 && channelsB == 2) return AddTwo<2, 2>(sa, x, sb, y, frames, lift);
#endif
  a.Add(x, frames);
  b.Add(y, frames);
  if (lift != nullptr) {
    AddLift(x, static_cast<int>(channelsA), y, static_cast<int>(channelsB), frames, *lift);
  }
}

void StreamStats::AddLift(const float* x, int channelsX, const float* y, int channelsY,
                          std::int64_t frames, LiftSums& lift) {
  AddLiftTail(x, channelsX, y, channelsY, 0, frames, lift);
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

}  // namespace zvk_host
