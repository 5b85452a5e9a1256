// The module as a host uses it: instances from the export, every supported
// rate, mono and linked stereo, with a loud low-frequency reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "interface/exports.h"
#include "interface/parameter_table.h"
#include "tests/adapter/adapter_test_support.h"

namespace {

// Ties the exported create and destroy calls to a scope, so an instance goes back through the
// module's own destroy function however the test leaves that scope.
struct ModuleInstance {
  ModuleInstance() : instance(ZVKCreateTechInstance()) {}
  ~ModuleInstance() { ZVKDestroyTechInstance(instance); }
  IZVKTechWrapper* instance;
};

// Hands the stream to a fresh instance in host buffers of `bufferFrames`.
std::vector<float> RunStream(std::uint32_t rate, std::uint32_t channels,
                             const std::vector<float>& stream, std::uint32_t bufferFrames) {
  ModuleInstance module;
  EXPECT_TRUE(module.instance->Initialize(rate, channels, 1, true));
  EXPECT_TRUE(module.instance->IsInitialized());
  std::vector<float> output(stream.size());
  const std::uint32_t frames = static_cast<std::uint32_t>(stream.size() / channels);
  std::vector<float> input(static_cast<std::size_t>(bufferFrames) * channels);
  // The last buffer may be shorter: 44100 frames in buffers of 64 make 689 full calls and one of 4
  // frames. The offsets count samples, hence the factor of channels.
  for (std::uint32_t first = 0; first < frames; first += bufferFrames) {
    const std::uint32_t count = frames - first < bufferFrames ? frames - first : bufferFrames;
    input.assign(stream.begin() + first * channels, stream.begin() + (first + count) * channels);
    EXPECT_TRUE(module.instance->Process(input.data(), count, output.data() + first * channels));
  }
  return output;
}

// Outputs are compared sample for sample without tolerance, so any dependence on where the host
// cuts the stream fails the test.
TEST(EndToEndTest, EveryRateMonoAndLinkedIsFiniteConsistentAndIndependentOfHostBuffering) {
  for (const std::uint32_t rate : adapter_test::kRates) {
    const std::uint32_t frames = rate;  // one second
    const std::vector<float> stereo = adapter_test::MakeStream(2, rate, frames);
    // Channel 0 carries the reference and channel 1 the primary. The mono run thus gets the same
    // primary as the linked run but no reference.
    const std::vector<float> mono = adapter_test::Channel(stereo, 2, 1);

    const std::vector<float> mono64 = RunStream(rate, 1, mono, 64);
    const std::vector<float> linked64 = RunStream(rate, 2, stereo, 64);
    EXPECT_EQ(RunStream(rate, 1, mono, 128), mono64) << rate << " Hz mono";
    EXPECT_EQ(RunStream(rate, 2, stereo, 128), linked64) << rate << " Hz linked";

    // Counting first gives one failure per rate instead of one per sample.
    std::uint32_t nonFinite = 0;
    for (float v : mono64) nonFinite += std::isfinite(v) ? 0 : 1;
    for (float v : linked64) nonFinite += std::isfinite(v) ? 0 : 1;
    EXPECT_EQ(nonFinite, 0u) << rate << " Hz";

    // A linked instance writes the same signal to both output channels.
    const std::vector<float> left = adapter_test::Channel(linked64, 2, 0);
    EXPECT_EQ(left, adapter_test::Channel(linked64, 2, 1)) << rate << " Hz";
    // The engine did work, and the reference steered it.
    EXPECT_NE(mono64, mono) << rate << " Hz";
    // Both runs had the same primary, so a difference can come only from the reference.
    EXPECT_NE(left, mono64) << rate << " Hz";
  }
}

}  // namespace
