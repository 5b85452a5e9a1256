#include "host/peak_limiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace zvk_host {
namespace {

// A released reduction below this (0.001 dB) is none: the release ends
// there, and the signal passes unchanged again. A reduction a frame asks
// for is never cut short so.
constexpr float kReleaseSnap = 1e-4f;

}  // namespace

PeakLimiter::PeakLimiter(std::uint32_t sampleRate, int channels, LimiterSettings settings)
    : settings_(settings), channels_(channels) {
  if (sampleRate == 0 || channels < 1) {
    throw std::invalid_argument("the limiter needs a rate and one channel or more");
  }
  if (!(settings.ceilingDbfs >= kLimiterCeilingMinDbfs &&
        settings.ceilingDbfs <= kLimiterCeilingMaxDbfs)) {
    throw std::invalid_argument("the limiter's ceiling lies between -24 and 0 dBFS");
  }
  ceiling_ = static_cast<float>(std::pow(10.0, settings.ceilingDbfs / 20.0));
  const double rate = static_cast<double>(sampleRate);
  lookahead_ = static_cast<std::uint32_t>(
      std::max(1.0, std::round(std::max(0.0, settings.attackMs) * rate / 1000.0)));
  window_ = lookahead_ + 1;
  const double releaseFrames = std::max(1.0, settings.releaseMs * rate / 1000.0);
  releaseDecay_ = static_cast<float>(std::exp(-1.0 / releaseFrames));
  delay_.resize(static_cast<std::size_t>(window_) * static_cast<std::size_t>(channels));
  asked_.resize(window_);
  minValue_.resize(window_);
  minFrame_.resize(window_);
  followed_.resize(window_);
  Reset();
}

void PeakLimiter::Reset() {
  std::fill(delay_.begin(), delay_.end(), 0.0f);
  std::fill(asked_.begin(), asked_.end(), 1.0f);
  std::fill(followed_.begin(), followed_.end(), 1.0f);
  followedSum_ = static_cast<double>(window_);
  followedBelowOne_ = 0;
  reduction_ = 0.0f;
  minFront_ = 0;
  minCount_ = 0;
  frame_ = 0;
  limitedFrames_ = 0;
  smallestGain_ = 1.0f;
}

float PeakLimiter::GainFor(float peak) {
  const std::size_t slot = static_cast<std::size_t>(frame_ % window_);
  const float asked = peak > ceiling_ ? ceiling_ / peak : 1.0f;
  asked_[slot] = asked;

  // The smallest gain asked over the window, frames frame_ - lookahead_ to
  // frame_: every frame still in the delay and the one entering it.
  while (minCount_ > 0) {
    const std::size_t back = (minFront_ + minCount_ - 1) % window_;
    if (minValue_[back] < asked) break;
    --minCount_;
  }
  const std::size_t back = (minFront_ + minCount_) % window_;
  minValue_[back] = asked;
  minFrame_[back] = frame_;
  ++minCount_;
  while (minFrame_[minFront_] + window_ <= frame_) {
    minFront_ = (minFront_ + 1) % window_;
    --minCount_;
  }
  const float smallest = minValue_[minFront_];

  // Down at once, back up with the release; then the window's average. The
  // follower keeps its reduction 1 - gain, which decays without stalling
  // short of 0 in single precision as 1 - reduction would short of 1.
  float released = reduction_ * releaseDecay_;
  if (released < kReleaseSnap) released = 0.0f;
  const float reduction = std::max(1.0f - smallest, released);
  reduction_ = reduction;
  const float follower = 1.0f - reduction;
  const float leaving = followed_[slot];
  followedBelowOne_ -= leaving < 1.0f ? 1 : 0;
  followedBelowOne_ += follower < 1.0f ? 1 : 0;
  followed_[slot] = follower;
  followedSum_ += static_cast<double>(follower) - static_cast<double>(leaving);
  ++frame_;
  if (followedBelowOne_ == 0) {
    followedSum_ = static_cast<double>(window_);  // no drift carried past a rest
    return 1.0f;
  }
  // The frame leaving the delay entered lookahead_ frames ago: its slot is
  // the next one.
  const float leavingAsked = asked_[static_cast<std::size_t>(frame_ % window_)];
  return std::min(static_cast<float>(followedSum_ / window_), leavingAsked);
}

template <typename In, typename Out>
void PeakLimiter::Frame(In read, Out write) {
  const std::size_t slot = static_cast<std::size_t>(frame_ % window_);
  float* entering = delay_.data() + slot * static_cast<std::size_t>(channels_);
  float peak = 0.0f;
  for (int c = 0; c < channels_; ++c) {
    float x = read(c);
    if (!std::isfinite(x)) x = 0.0f;
    entering[c] = x;
    const float magnitude = std::fabs(x);
    if (magnitude > peak) peak = magnitude;
  }
  const float gain = GainFor(peak);
  const float* leaving = delay_.data() + static_cast<std::size_t>(frame_ % window_) *
                                             static_cast<std::size_t>(channels_);
  if (gain == 1.0f) {
    for (int c = 0; c < channels_; ++c) write(c, leaving[c]);
    return;
  }
  ++limitedFrames_;
  smallestGain_ = std::min(smallestGain_, gain);
  for (int c = 0; c < channels_; ++c) {
    write(c, std::clamp(leaving[c] * gain, -ceiling_, ceiling_));
  }
}

void PeakLimiter::Process(const float* in, float* out, std::size_t frames) {
  const auto n = static_cast<std::size_t>(channels_);
  for (std::size_t k = 0; k < frames; ++k) {
    const float* from = in + k * n;
    float* to = out + k * n;
    Frame([from](int c) { return from[c]; }, [to](int c, float y) { to[c] = y; });
  }
}

void PeakLimiter::ProcessPlanar(const float* const* in, float* const* out, std::size_t frames) {
  for (std::size_t k = 0; k < frames; ++k) {
    Frame([in, k](int c) { return in[c][k]; }, [out, k](int c, float y) { out[c][k] = y; });
  }
}

AlignedLimiter::AlignedLimiter(std::uint32_t sampleRate, int channels, LimiterSettings settings)
    : limiter_(sampleRate, channels, settings), pending_(limiter_.latency()) {
  silence_.assign(static_cast<std::size_t>(limiter_.latency()) * static_cast<std::size_t>(channels),
                  0.0f);
}

std::size_t AlignedLimiter::Process(const float* in, float* out, std::size_t frames) {
  limiter_.Process(in, out, frames);
  taken_ += frames;
  const auto drop = static_cast<std::size_t>(std::min<std::uint64_t>(pending_, frames));
  pending_ -= drop;
  if (drop != 0 && drop < frames) {
    const auto n = static_cast<std::size_t>(limiter_.channels());
    std::memmove(out, out + drop * n, (frames - drop) * n * sizeof(float));
  }
  return frames - drop;
}

std::size_t AlignedLimiter::Flush(float* out) {
  const std::size_t latency = limiter_.latency();
  // Only what was taken in comes out: a signal shorter than the delay
  // gives back its own length.
  const auto ready = static_cast<std::size_t>(std::min<std::uint64_t>(taken_, latency));
  limiter_.Process(silence_.data(), out, latency);
  const std::size_t drop = latency - ready;
  if (drop != 0 && ready != 0) {
    const auto n = static_cast<std::size_t>(limiter_.channels());
    std::memmove(out, out + drop * n, ready * n * sizeof(float));
  }
  pending_ = latency;
  taken_ = 0;
  return ready;
}

}  // namespace zvk_host
