// The guard on the host's samples: what it silences and what keeps its
// bits, on the four-sample path and the tail alike.
#include "engine/input_guard.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace zvk {
namespace {

TEST(InputGuardTest, SamplesBeyondTheLoudestAudioSampleBecomeSilence) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float beyond = std::nextafter(kLargestAudioSample, kInf);
  const float denormal = std::numeric_limits<float>::denorm_min();
  struct Case {
    float sample;
    bool kept;
  };
  const float top = kLargestAudioSample;
  const Case cases[] = {{nan, false},     {-nan, false},   {kInf, false},    {-kInf, false},
                        {3.4e38f, false}, {-1e20f, false}, {1e6f, false},    {beyond, false},
                        {-beyond, false}, {top, true},     {-top, true},     {65535.996f, true},
                        {1.0f, true},     {-0.0f, true},   {denormal, true}, {-denormal, true}};
  // Every case at every position of blocks of 1 to 9 samples, the others
  // filled with a kept value.
  for (std::int32_t n = 1; n <= 9; ++n) {
    for (std::int32_t at = 0; at < n; ++at) {
      for (const Case c : cases) {
        std::vector<float> block(static_cast<std::size_t>(n), 0.25f);
        block[static_cast<std::size_t>(at)] = c.sample;
        SilenceNonAudioSamples(block.data(), n);
        const std::uint32_t expected = std::bit_cast<std::uint32_t>(c.kept ? c.sample : 0.0f);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(block[static_cast<std::size_t>(at)]), expected)
            << c.sample << " at " << at << " of " << n;
        for (std::int32_t k = 0; k < n; ++k) {
          if (k != at) {
            EXPECT_EQ(block[static_cast<std::size_t>(k)], 0.25f);
          }
        }
      }
    }
  }
  // A large finite sample is the non-finite guard's to keep.
  float scaled[5] = {1e6f, -3.4e38f, kInf, nan, beyond};
  SilenceNonFiniteSamples(scaled, 5);
  EXPECT_EQ(scaled[0], 1e6f);
  EXPECT_EQ(scaled[1], -3.4e38f);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(scaled[2]), 0u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(scaled[3]), 0u);
  EXPECT_EQ(scaled[4], beyond);
}

}  // namespace
}  // namespace zvk
