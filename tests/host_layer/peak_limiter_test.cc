/*
 * Checks a look-ahead limiter by running synthetic signals through it and comparing the output
 * with the input shifted by latency() frames. Signals that stay at or under the ceiling must come
 * back bit for bit, while loud ones must stay under it with one gain for both channels.
 * PeakLimiter emits as many frames as it is given, starting with silence, so comparisons skip that
 * delay. AlignedLimiter hides the delay, provided that Flush follows the last Process. Buffers are
 * interleaved except in the planar comparison, so sample c of frame k sits at k * channels + c.
 */
#include "host/peak_limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/counting_allocator.h"

namespace {

using zvk_host::AlignedLimiter;
using zvk_host::LimiterSettings;
using zvk_host::PeakLimiter;

constexpr double kPi = 3.14159265358979323846;

// Interleaved test signals, `channels` channels of `frames` frames.
std::vector<float> Noise(std::size_t frames, int channels, float amplitude, unsigned seed) {
  // A fixed seed makes each run repeat the same samples, so a failing index can be reproduced.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
  std::vector<float> x(frames * static_cast<std::size_t>(channels));
  for (float& s : x) s = uniform(random);
  return x;
}

// Quiet noise with loud stretches of several shapes: a sine burst, a
// one-sample spike, a full-scale square and a loud left beside a quiet right.
std::vector<float> LoudPassages(std::uint32_t rate, int channels, float loud) {
  const std::size_t frames = rate;  // one second
  std::vector<float> x = Noise(frames, channels, 0.3f, 7);
  const auto n = static_cast<std::size_t>(channels);
  // The burst covers 0.1 s to 0.2 s and is equal in all channels.
  for (std::size_t k = frames / 10; k < frames / 5; ++k) {
    for (std::size_t c = 0; c < n; ++c) {
      x[k * n + c] = loud * static_cast<float>(std::sin(2.0 * kPi * 997.0 * k / rate));
    }
  }
  // The spike is on the first channel only and half as loud again: with loud at 4.0 it is -6.0, so
  // under a -1 dBFS ceiling the gain there can be at most about 0.149.
  x[(frames / 4) * n] = -loud * 1.5f;
  // 20 ms of square wave whose sign flips every 40 frames.
  for (std::size_t k = frames / 2; k < frames / 2 + rate / 50; ++k) {
    for (std::size_t c = 0; c < n; ++c) x[k * n + c] = (k / 40) % 2 ? loud : -loud;
  }
  // 50 ms on the first channel only. In stereo the second keeps its quiet noise, which shows
  // whether the gain is shared.
  for (std::size_t k = 3 * frames / 4; k < 3 * frames / 4 + rate / 20; ++k) {
    x[k * n] = loud * static_cast<float>(std::sin(2.0 * kPi * 60.0 * k / rate));
  }
  return x;
}

TEST(PeakLimiter, LeavesASignalBelowTheCeilingUnchangedButDelayed) {
  for (std::uint32_t rate : {8000u, 44100u, 48000u, 192000u}) {
    for (int channels : {1, 2}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channel(s)");
      PeakLimiter limiter(rate, channels);
      const std::size_t frames = rate / 2;
      const auto n = static_cast<std::size_t>(channels);
      // Up to the ceiling itself, -1 dBFS.
      std::vector<float> x = Noise(frames, channels, limiter.ceiling(), 3);
      // Puts one sample exactly at the ceiling, which must not count as over it.
      x[frames / 3 * n] = limiter.ceiling();
      std::vector<float> y(x.size());
      limiter.Process(x.data(), y.data(), frames);
      const std::size_t delay = limiter.latency();
      // The default look-ahead is 2 ms rounded to whole frames: 16 at 8000 Hz, 88 at 44100 Hz, 96
      // at 48000 Hz and 384 at 192000 Hz.
      EXPECT_EQ(delay, static_cast<std::size_t>(std::lround(rate * 0.002)));
      for (std::size_t i = 0; i < delay * n; ++i) ASSERT_EQ(y[i], 0.0f) << i;
      // Exact equality, so even a gain a hair below 1 would fail.
      for (std::size_t i = delay * n; i < y.size(); ++i) ASSERT_EQ(y[i], x[i - delay * n]) << i;
      EXPECT_EQ(limiter.limitedFrames(), 0);
    }
  }
}

TEST(PeakLimiter, NoSampleLeavesAboveTheCeilingAndTheChannelsShareOneGain) {
  struct Case {
    double ceilingDbfs;
    double attackMs;
    double releaseMs;
    float loud;
  };
  const Case cases[] = {
      {-1.0, 2.0, 100.0, 4.0f},
      {0.0, 2.0, 100.0, 1.5f},
      {-6.0, 2.0, 100.0, 1.0f},
      {-1.0, 0.1, 5.0, 16.0f},
      {-24.0, 10.0, 1000.0, 2.0f},
      {-1.0, 2.0, 100.0, 1e6f},
      // Overs of a few millionths, below the release's end.
      {0.0, 2.0, 100.0, 1.00003f},
      {-1.0, 2.0, 100.0, 0.8913f * 1.00001f},
  };
  for (std::uint32_t rate : {8000u, 44100u, 48000u, 192000u}) {
    for (const Case& test : cases) {
      for (int channels : {1, 2}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz, ceiling " + std::to_string(test.ceilingDbfs) +
                     ", loud " + std::to_string(test.loud) + ", " + std::to_string(channels) +
                     " channel(s)");
        LimiterSettings settings{test.ceilingDbfs, test.attackMs, test.releaseMs};
        PeakLimiter limiter(rate, channels, settings);
        const std::vector<float> x = LoudPassages(rate, channels, test.loud);
        // Processing overwrites y, so x is kept for the gain comparison below.
        std::vector<float> y = x;
        // In place, in blocks of uneven lengths.
        const std::size_t frames = x.size() / static_cast<std::size_t>(channels);
        // Block lengths run 1, 3, 9, 27, 81, 243, 729, 125 and so on. 1031 is prime and 3 is not a
        // multiple of it, so the remainder never becomes 0, which would stall the loop.
        for (std::size_t at = 0, block = 1; at < frames; at += block, block = block * 3 % 1031) {
          const std::size_t count = std::min(block, frames - at);
          limiter.Process(y.data() + at * channels, y.data() + at * channels, count);
        }
        const float ceiling = limiter.ceiling();
        float peak = 0.0f;
        for (float s : y) peak = std::max(peak, std::fabs(s));
        // No tolerance here: the ceiling is a hard bound, rounding included.
        EXPECT_LE(peak, ceiling);
        // It limits rather than mutes: the loud passages come out near the
        // ceiling.
        EXPECT_GT(peak, 0.9f * ceiling);
        EXPECT_GT(limiter.limitedFrames(), 0);
        if (channels == 2) {
          const std::size_t delay = limiter.latency();
          for (std::size_t k = delay; k < frames; ++k) {
            const float l = x[2 * (k - delay)];
            const float r = x[2 * (k - delay) + 1];
            // Output over delayed input recovers the gain of each channel. Samples near zero are
            // left out because the division would magnify their rounding error beyond the
            // tolerance.
            if (std::fabs(l) < 1e-3f || std::fabs(r) < 1e-3f) continue;
            ASSERT_NEAR(y[2 * k] / l, y[2 * k + 1] / r, 2e-4f) << k;
          }
        }
      }
    }
  }
}

TEST(PeakLimiter, LetsTheSignalThroughExactlyOnceTheReleaseIsOver) {
  const std::uint32_t rate = 48000;
  PeakLimiter limiter(rate, 2);
  std::vector<float> x = Noise(3 * rate, 2, 0.5f, 11);
  // Only the left channel is loud, in frames 1000 to 1999; the infinity goes to the right channel
  // and the NaN to the left one.
  for (std::size_t k = 1000; k < 2000; ++k) x[2 * k] = 3.0f;  // a loud stretch at the start
  x[2 * 5000 + 1] = INFINITY;                                 // and garbage
  x[2 * 5001] = NAN;
  std::vector<float> y(x.size());
  limiter.Process(x.data(), y.data(), 3 * rate);
  const std::size_t delay = limiter.latency();
  // Non-finite input comes out as silence, at its own delayed position.
  EXPECT_EQ(y[2 * (5000 + delay) + 1], 0.0f);
  EXPECT_EQ(y[2 * (5001 + delay)], 0.0f);
  // Nine release time constants (100 ms) after the last loud frame take
  // 3.0 down to 0.001 dB from 1: from then on every sample is the input's.
  for (std::size_t i = 2 * (2000 + delay + 9 * rate / 10); i < y.size(); ++i) {
    ASSERT_EQ(y[i], x[i - 2 * delay]) << i;
  }
  // Covers the whole output, since a NaN that got into the limiter's running state would spread to
  // later samples.
  for (float s : y) ASSERT_TRUE(std::isfinite(s));
}

TEST(PeakLimiter, ProcessesInPlaceAndPlanarAlikeWithoutAllocating) {
  const std::uint32_t rate = 44100;
  const std::vector<float> x = LoudPassages(rate, 2, 3.0f);
  const std::size_t frames = x.size() / 2;
  PeakLimiter interleaved(rate, 2);
  PeakLimiter planar(rate, 2);
  std::vector<float> left(frames), right(frames);
  for (std::size_t k = 0; k < frames; ++k) {
    left[k] = x[2 * k];
    right[k] = x[2 * k + 1];
  }
  std::vector<float> y(x.size());
  float* outs[2] = {left.data(), right.data()};
  // Input and output point at the same arrays, so the planar limiter works in place while the
  // interleaved one writes to a separate buffer.
  const float* ins[2] = {left.data(), right.data()};
  // Taken once all the buffers and limiters exist; the loop itself uses only stack arrays, so a
  // higher count afterwards can come only from the processing calls.
  const long before = zvk_test::AllocationCount();
  for (std::size_t at = 0; at < frames; at += 256) {
    const std::size_t count = std::min<std::size_t>(256, frames - at);
    interleaved.Process(x.data() + 2 * at, y.data() + 2 * at, count);
    const float* in[2] = {ins[0] + at, ins[1] + at};
    float* out[2] = {outs[0] + at, outs[1] + at};
    planar.ProcessPlanar(in, out, count);
  }
  EXPECT_EQ(zvk_test::AllocationCount(), before);
  for (std::size_t k = 0; k < frames; ++k) {
    ASSERT_EQ(y[2 * k], left[k]) << k;
    ASSERT_EQ(y[2 * k + 1], right[k]) << k;
  }
}

TEST(AlignedLimiter, GivesBackAsManyFramesAsItTookAlignedWithThem) {
  const std::uint32_t rate = 48000;
  // The lengths surround the latency of 96 frames: nothing, less than it, exactly it, one more,
  // and far more.
  for (std::size_t frames : {std::size_t{0}, std::size_t{1}, std::size_t{50}, std::size_t{96},
                             std::size_t{97}, std::size_t{20000}}) {
    SCOPED_TRACE(frames);
    AlignedLimiter limiter(rate, 2);
    const std::size_t latency = limiter.limiter().latency();
    const std::vector<float> x = Noise(frames, 2, 0.8f, 5);
    // Leaves room for a further latency's worth of frames, so that surplus output of up to that
    // size shows in the count instead of running past the buffer.
    std::vector<float> out(x.size() + 2 * latency);
    std::size_t written = 0;
    for (std::size_t at = 0; at < frames; at += 7) {
      const std::size_t count = std::min<std::size_t>(7, frames - at);
      // The write position follows the returned counts, not `at`, because a call may give back
      // fewer frames than it takes; Flush delivers those still held.
      written += limiter.Process(x.data() + 2 * at, out.data() + 2 * written, count);
    }
    written += limiter.Flush(out.data() + 2 * written);
    ASSERT_EQ(written, frames);
    out.resize(2 * written);
    // Noise of at most 0.8 stays below the default ceiling of about 0.891, so the limiter must
    // change nothing.
    EXPECT_EQ(out, x);
  }
}

TEST(PeakLimiter, RefusesWhatItCannotRun) {
  EXPECT_THROW(PeakLimiter(0, 2), std::invalid_argument);
  EXPECT_THROW(PeakLimiter(48000, 0), std::invalid_argument);
  // A ceiling above 0 dBFS is refused. NaN gets its own case because every ordered comparison with
  // it is false, so a plain upper-bound test would let it through.
  EXPECT_THROW(PeakLimiter(48000, 2, {0.5, 2.0, 100.0}), std::invalid_argument);
  EXPECT_THROW(PeakLimiter(48000, 2, {NAN, 2.0, 100.0}), std::invalid_argument);
}

}  // namespace
