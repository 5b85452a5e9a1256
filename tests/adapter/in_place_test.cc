// In-place and overlapping buffers give exactly the output of separate
// buffers in every channel layout, and a missing buffer is refused before
// anything is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "interface/parameter_table.h"
#include "tests/adapter/adapter_test_support.h"

namespace {

using adapter_test::Instance;
using adapter_test::kLayouts;
using adapter_test::Layout;

constexpr std::uint32_t kRate = 48000;
constexpr float kUntouched = -7.5f;

Instance Configured(const Layout& layout) { return adapter_test::Configured(layout, kRate, 30); }

// The host's buffer: interleaved, or channel after channel for planar input.
std::vector<float> HostBuffer(const Layout& layout, std::uint32_t frames, std::uint32_t seed) {
  const std::vector<float> interleaved =
      adapter_test::MakeStream(layout.channels, kRate + seed, frames);
  if (!layout.planar || layout.channels < 2) return interleaved;
  std::vector<float> planar = adapter_test::Channel(interleaved, 2, 0);
  const std::vector<float> channel1 = adapter_test::Channel(interleaved, 2, 1);
  planar.insert(planar.end(), channel1.begin(), channel1.end());
  return planar;
}

TEST(InPlaceTest, OverlappingBuffersGiveTheOutputOfSeparateOnes) {
  // Calls of uneven length, long enough for the reference to steer.
  constexpr std::uint32_t kCalls[] = {1000, 37, 1500};
  for (const Layout& layout : kLayouts) {
    const std::uint32_t ch = layout.channels;
    // Output offset from the input in samples: the same buffer, and shifted
    // by less than a frame, by a frame, by more than a block, either way.
    const std::int32_t maxShift = static_cast<std::int32_t>(1500 * ch);
    for (const std::int32_t shift :
         {0, 1, -1, static_cast<std::int32_t>(ch), -130, 200, maxShift - 1, 1 - maxShift}) {
      auto separate = Configured(layout);
      auto overlapping = Configured(layout);
      std::uint32_t seed = 0;
      for (const std::uint32_t frames : kCalls) {
        const std::vector<float> host = HostBuffer(layout, frames, ++seed);
        const std::size_t total = host.size();

        std::vector<float> input = host;
        std::vector<float> expected(total, kUntouched);
        ASSERT_TRUE(separate->Process(input.data(), frames, expected.data()));

        std::vector<float> memory(3 * static_cast<std::size_t>(maxShift), kUntouched);
        float* in = memory.data() + maxShift;
        float* out = in + shift;
        std::copy(host.begin(), host.end(), in);
        ASSERT_TRUE(overlapping->Process(in, frames, out));
        ASSERT_EQ(std::vector<float>(out, out + total), expected)
            << layout.name << ", output shifted by " << shift << ", " << frames << " frames";
      }
    }
  }
}

TEST(InPlaceTest, AMissingBufferIsRefusedAndNothingIsTouched) {
  for (const Layout& layout : kLayouts) {
    const std::uint32_t frames = 300;
    const std::vector<float> host = HostBuffer(layout, frames, 0);
    auto instance = Configured(layout);
    std::vector<float> input = host;
    std::vector<float> output(host.size(), kUntouched);
    EXPECT_FALSE(instance->Process(nullptr, frames, output.data())) << layout.name;
    EXPECT_FALSE(instance->Process(input.data(), frames, nullptr)) << layout.name;
    EXPECT_FALSE(instance->Process(nullptr, frames, nullptr)) << layout.name;
    for (float v : output) ASSERT_EQ(v, kUntouched) << layout.name;
    EXPECT_EQ(input, host) << layout.name;
    // With no frames there is nothing to read or write.
    EXPECT_TRUE(instance->Process(nullptr, 0, nullptr)) << layout.name;

    // The engine did not run: the next output is that of a fresh instance.
    auto fresh = Configured(layout);
    std::vector<float> freshInput = host;
    std::vector<float> expected(host.size());
    ASSERT_TRUE(fresh->Process(freshInput.data(), frames, expected.data()));
    ASSERT_TRUE(instance->Process(input.data(), frames, output.data()));
    EXPECT_EQ(output, expected) << layout.name;
  }
}

}  // namespace
