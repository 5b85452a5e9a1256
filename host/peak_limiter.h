// The host's final peak limiter: what leaves zvk-live for the sound card
// (on by default) and, on request, what zvk-process and Python write. It
// is host code after the module, not the module's own limiter, which stays
// as it is.
//
// A look-ahead limiter with one gain for every channel of a frame, so that
// the stereo image holds. The signal is delayed by latency() frames; the
// gain for the frame leaving the delay is the smallest gain any frame in
// the delay asks for (ceiling / peak), smoothed by an instant-attack,
// exponential-release follower (the release ends
// when less than 0.001 dB is left) and then averaged over latency() + 1 frames,
// which turns each step down into a ramp of the look-ahead's length that
// is complete when the loud frame leaves. Every value averaged is at most
// the gain the leaving frame asks for, so no sample leaves above the
// ceiling; a last clamp only catches the rounding of the product.
//
// While it does not engage (no frame in reach above the ceiling and the
// release finished), the gain is exactly 1 and every sample leaves
// unchanged, bit for bit, latency() frames later.
//
// The constructor allocates; Process allocates nothing, takes no lock and
// does bounded work per frame (the sliding minimum is a monotonic queue),
// so it runs on a real-time thread. Non-finite input leaves as silence and
// never reaches the state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvk_host {

struct LimiterSettings {
  // Full scale less 1 dB: room for the converters and lossy encoders that
  // overshoot a sample peak.
  double ceilingDbfs = -1.0;
  // The look-ahead, which is the attack: a step down takes this long.
  double attackMs = 2.0;
  // The time constant with which the gain returns towards 1.
  double releaseMs = 100.0;
};

// The ceiling's accepted range, dBFS.
inline constexpr double kLimiterCeilingMinDbfs = -24.0;
inline constexpr double kLimiterCeilingMaxDbfs = 0.0;

class PeakLimiter {
 public:
  // `channels` 1 or more. Throws std::invalid_argument for a ceiling out of
  // range, no channels or a rate of 0.
  PeakLimiter(std::uint32_t sampleRate, int channels, LimiterSettings settings = {});

  // `frames` interleaved frames of `in` into `out`; out may be in.
  void Process(const float* in, float* out, std::size_t frames);
  // The same on separate channel buffers: in[c] and out[c] for each
  // channel, out[c] may be in[c].
  void ProcessPlanar(const float* const* in, float* const* out, std::size_t frames);
  // Back to the start: an empty (silent) delay and a gain of 1.
  void Reset();

  std::uint32_t latency() const { return lookahead_; }
  int channels() const { return channels_; }
  float ceiling() const { return ceiling_; }
  const LimiterSettings& settings() const { return settings_; }
  // Frames that left with a gain below 1 since construction or Reset, and
  // the smallest gain applied (1 when none).
  std::int64_t limitedFrames() const { return limitedFrames_; }
  float smallestGain() const { return smallestGain_; }

 private:
  // Takes one frame in (read before anything is written, so in may alias
  // out) and writes the frame leaving the delay.
  template <typename In, typename Out>
  void Frame(In read, Out write);
  float GainFor(float peak);

  LimiterSettings settings_;
  int channels_;
  float ceiling_;
  std::uint32_t lookahead_;  // frames of delay
  std::uint32_t window_;     // lookahead_ + 1: the frames the gain looks at
  float releaseDecay_;       // the follower's reduction shrinks by this per frame
  // The delay: window_ frames of samples and of the gain each asked for.
  std::vector<float> delay_;
  std::vector<float> asked_;
  // The sliding minimum of the asked gains over the window: indices into a
  // ring of window_ + 1 entries, values increasing from front to back.
  std::vector<float> minValue_;
  std::vector<std::uint64_t> minFrame_;
  std::size_t minFront_ = 0;
  std::size_t minCount_ = 0;
  // The follower's output over the window, summed for the average, and
  // how many of those are below 1.
  std::vector<float> followed_;
  double followedSum_ = 0.0;
  std::uint32_t followedBelowOne_ = 0;
  float reduction_ = 0.0f;   // the follower: 1 - its gain
  std::uint64_t frame_ = 0;  // frames taken in
  std::int64_t limitedFrames_ = 0;
  float smallestGain_ = 1.0f;
};

// The limiter over a whole signal, aligned with it: the first latency()
// frames it gives are dropped and the last ones flushed with silence, so
// that the output is exactly as long as the input and frame k of it is
// frame k of the input, limited. For files (zvk-process, Python).
class AlignedLimiter {
 public:
  AlignedLimiter(std::uint32_t sampleRate, int channels, LimiterSettings settings = {});

  // Limits `frames` interleaved frames of `in` into `out` (room for as
  // many) and returns how many frames of `out` are ready; out may be in.
  std::size_t Process(const float* in, float* out, std::size_t frames);
  // Ends the signal: the frames still in the delay into `out` (room for
  // latency() frames); returns how many. The counts of limiter() stay.
  std::size_t Flush(float* out);

  const PeakLimiter& limiter() const { return limiter_; }

 private:
  PeakLimiter limiter_;
  std::uint64_t pending_;  // output frames still to drop
  std::uint64_t taken_ = 0;
  std::vector<float> silence_;
};

}  // namespace zvk_host
