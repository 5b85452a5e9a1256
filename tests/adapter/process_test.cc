// Stream processing: the channel roles and output layouts of each mode,
// blocking into 64-frame engine blocks, planar input, and the silent
// reference of single-channel processing. Each case is checked bit for bit
// against an identically initialised engine driven directly.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "interface/parameter_table.h"
#include "tests/adapter/adapter_test_support.h"

namespace {

using adapter_test::Channel;
using adapter_test::DirectEngine;
using adapter_test::Instance;
using adapter_test::MakeInstance;
using adapter_test::MakeStream;

constexpr std::uint32_t kRate = 48000;
constexpr float kUntouched = -7.5f;
// Long enough for the smoothed reference level to reach the detector (it
// starts to steer after about 800 frames of the loud reference at 48 kHz).
constexpr std::uint32_t kSteeredFrames = 2400;

std::vector<float> Process(ZVKTechWrapperCorvel_Lib& instance, std::vector<float> input,
                           std::uint32_t channels) {
  std::vector<float> output(input.size(), kUntouched);
  EXPECT_TRUE(instance.Process(input.data(), static_cast<std::uint32_t>(input.size() / channels),
                               output.data()));
  return output;
}

Instance Initialised(std::uint32_t channels) {
  Instance instance = MakeInstance();
  EXPECT_TRUE(instance->Initialize(kRate, channels, 1, false));
  return instance;
}

TEST(ProcessTest, WithoutChannelsProcessesNothingAndSaysSo) {
  std::vector<float> input(128, 0.25f);
  std::vector<float> output(128, kUntouched);
  auto fresh = MakeInstance();
  EXPECT_FALSE(fresh->Process(input.data(), 64, output.data()));
  auto noChannels = MakeInstance();
  ASSERT_TRUE(noChannels->Initialize(kRate, 0, 1, false));
  EXPECT_FALSE(noChannels->Process(input.data(), 64, output.data()));
  auto refused = Initialised(2);
  ASSERT_FALSE(refused->Initialize(kRate, 2, 0, false));
  EXPECT_FALSE(refused->Process(input.data(), 64, output.data()));
  for (float v : output) ASSERT_EQ(v, kUntouched);
  for (float v : input) ASSERT_EQ(v, 0.25f);
}

TEST(ProcessTest, ZeroFramesWritesNothingAndSucceeds) {
  auto instance = Initialised(2);
  float input[2] = {0.5f, 0.5f};
  float output[2] = {kUntouched, kUntouched};
  EXPECT_TRUE(instance->Process(input, 0, output));
  EXPECT_EQ(output[0], kUntouched);
  EXPECT_EQ(output[1], kUntouched);
}

TEST(ProcessTest, MonoRunsBlocksOfAtMost64FramesAgainstSilence) {
  const std::vector<float> input = MakeStream(1, kRate, 200);
  auto instance = Initialised(1);
  const std::vector<float> output = Process(*instance, input, 1);

  auto reference = Initialised(1);
  std::vector<float> expected = input;
  DirectEngine(*reference).RunSilent(expected.data(), 200);  // 64, 64, 64, 8
  EXPECT_EQ(output, expected);
  EXPECT_NE(output, input);

  // The same blocks handed over one call each give the same result.
  auto split = Initialised(1);
  std::vector<float> pieces;
  for (std::uint32_t first = 0; first < 200; first += 64) {
    const std::uint32_t count = first + 64 <= 200 ? 64 : 200 - first;
    const std::vector<float> part(input.begin() + first, input.begin() + first + count);
    const std::vector<float> out = Process(*split, part, 1);
    pieces.insert(pieces.end(), out.begin(), out.end());
  }
  EXPECT_EQ(pieces, expected);
}

TEST(ProcessTest, LinkedStereoWritesTheProcessedSecondChannelToBoth) {
  struct GainCase {
    std::int32_t referenceGainDb;
    float gain;  // applied to channel 0 before it steers the engine
  };
  std::vector<std::vector<float>> outputs;
  for (const GainCase c : {GainCase{0, 1.0f}, GainCase{24, 1.0f}, GainCase{30, 1.9952623f}}) {
    const std::uint32_t frames = kSteeredFrames;
    const std::vector<float> input = MakeStream(2, kRate, frames);
    auto instance = Initialised(2);
    ASSERT_TRUE(instance->SetParameter(ParamReferenceGainDb, c.referenceGainDb));
    const std::vector<float> output = Process(*instance, input, 2);

    auto reference = Initialised(2);
    ASSERT_TRUE(reference->SetParameter(ParamReferenceGainDb, c.referenceGainDb));
    std::vector<float> primary = Channel(input, 2, 1);
    std::vector<float> steering = Channel(input, 2, 0);
    for (float& v : steering) v = v * c.gain;
    DirectEngine(*reference).Run(primary.data(), steering.data(), frames);

    EXPECT_EQ(Channel(output, 2, 0), primary) << c.referenceGainDb << " dB";
    EXPECT_EQ(Channel(output, 2, 1), primary) << c.referenceGainDb << " dB";
    outputs.push_back(output);
  }
  // The signal is long enough for the gain on the reference to matter.
  EXPECT_NE(outputs[1], outputs[2]);
}

TEST(ProcessTest, IndependentChannelsEqualTwoSeparatelyDrivenEngines) {
  const std::uint32_t frames = kSteeredFrames;
  const std::vector<float> input = MakeStream(2, kRate, frames);
  auto instance = Initialised(2);
  ASSERT_TRUE(instance->SetParameter(ParamReferenceGainDb, 30));  // no effect on channel engines
  ASSERT_TRUE(instance->SetParameter(ParamIndependentChannels, 1));
  const std::vector<float> output = Process(*instance, input, 2);

  auto first = Initialised(1);
  ASSERT_TRUE(first->SetParameter(ParamReferenceGainDb, 30));
  std::vector<float> channel0 = Channel(input, 2, 0);
  DirectEngine(*first).RunSilent(channel0.data(), frames);

  // The second engine starts from the settings the companion copied.
  auto second = MakeInstance();
  ASSERT_TRUE(second->Initialize(kRate, 1, 2, true));
  for (std::uint32_t id = 0; id <= ParamReferenceGainDb; ++id) {
    ASSERT_TRUE(second->SetParameter(id, adapter_test::Read(*instance, id)));
  }
  std::vector<float> channel1 = Channel(input, 2, 1);
  DirectEngine(*second).RunSilent(channel1.data(), frames);

  EXPECT_EQ(Channel(output, 2, 0), channel0);
  EXPECT_EQ(Channel(output, 2, 1), channel1);
}

TEST(ProcessTest, PlanarStereoInputIsTakenInPlaceAndOverwritten) {
  const std::uint32_t frames = 200;
  const std::vector<float> interleaved = MakeStream(2, kRate, frames);
  std::vector<float> planar = Channel(interleaved, 2, 0);
  const std::vector<float> channel1 = Channel(interleaved, 2, 1);
  planar.insert(planar.end(), channel1.begin(), channel1.end());

  auto instance = Initialised(2);
  ASSERT_TRUE(instance->SetParameter(ParamPlanarInput, 1));
  std::vector<float> input = planar;
  std::vector<float> output(input.size(), kUntouched);
  ASSERT_TRUE(instance->Process(input.data(), frames, output.data()));

  // Interleaved input to a second instance gives the same output.
  auto interleavedInstance = Initialised(2);
  EXPECT_EQ(output, Process(*interleavedInstance, interleaved, 2));
  // The engine worked in the caller's buffer: channel 1 there is the result.
  EXPECT_EQ(std::vector<float>(input.begin() + frames, input.end()), Channel(output, 2, 1));
  EXPECT_NE(input, planar);
}

TEST(ProcessTest, PlanarMonoInputIsTheSameAsInterleaved) {
  const std::vector<float> input = MakeStream(1, kRate, 150);
  auto planar = Initialised(1);
  ASSERT_TRUE(planar->SetParameter(ParamPlanarInput, 1));
  auto interleaved = Initialised(1);
  std::vector<float> buffer = input;
  std::vector<float> output(input.size());
  ASSERT_TRUE(planar->Process(buffer.data(), 150, output.data()));
  EXPECT_EQ(output, Process(*interleaved, input, 1));
  EXPECT_EQ(buffer, input);  // copied, not processed in place
}

TEST(ProcessTest, SingleChannelProcessingAfterLinkedModeGetsASilentReferenceEveryBlock) {
  const std::uint32_t frames = kSteeredFrames;
  const std::vector<float> linkedPart = MakeStream(2, kRate, frames);
  std::vector<float> laterPart = MakeStream(2, kRate + 1, frames);  // a different signal

  auto instance = Initialised(2);
  ASSERT_TRUE(instance->SetParameter(ParamReferenceGainDb, 30));
  Process(*instance, linkedPart, 2);
  ASSERT_TRUE(instance->SetParameter(ParamIndependentChannels, 1));
  const std::vector<float> output = Process(*instance, laterPart, 2);

  // The same history driven directly: the filtered reference state left by
  // linked mode must not leak into the silent reference of later blocks.
  auto reference = Initialised(2);
  ASSERT_TRUE(reference->SetParameter(ParamReferenceGainDb, 30));
  DirectEngine direct(*reference);
  std::vector<float> primary = Channel(linkedPart, 2, 1);
  std::vector<float> steering = Channel(linkedPart, 2, 0);
  for (float& v : steering) v = v * 1.9952623f;
  direct.Run(primary.data(), steering.data(), frames);
  std::vector<float> channel0 = Channel(laterPart, 2, 0);
  direct.RunSilent(channel0.data(), frames);

  EXPECT_EQ(Channel(output, 2, 0), channel0);
}

TEST(ProcessTest, RefusesAFrameCountWhoseSampleTotalWrapsAround) {
  // 2 x 2^31 samples wrap to 0 in 32 bits: a buffer sized from that total
  // would be indexed far past its end, so nothing is touched.
  auto instance = Initialised(2);
  float input[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  float output[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  EXPECT_FALSE(instance->Process(input, 0x80000000u, output));
  for (float v : output) EXPECT_EQ(v, kUntouched);
  EXPECT_TRUE(instance->Process(input, 2, output));  // still usable
}

TEST(ProcessTest, ChannelBlockRefusesEmptyOrOversizedRuns) {
  auto instance = Initialised(1);
  float samples[65] = {};
  EXPECT_FALSE(instance->ProcessChannelBlock(nullptr, 8));
  EXPECT_FALSE(instance->ProcessChannelBlock(samples, 0));
  EXPECT_FALSE(instance->ProcessChannelBlock(samples, 65));
  EXPECT_TRUE(instance->ProcessChannelBlock(samples, 64));
}

}  // namespace
