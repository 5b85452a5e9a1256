// One bad sample does not end the stream: a sample that cannot be audio (not
// finite, or beyond 2^16) is silence, and the loudest one that passes keeps
// every output sample finite, in every channel and layout that the engine
// processes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/input_guard.h"
#include "interface/parameter_table.h"
#include "tests/adapter/adapter_test_support.h"

namespace {

using adapter_test::Instance;
using adapter_test::kLayouts;
using adapter_test::kLinkedLayout;
using adapter_test::Layout;

constexpr std::uint32_t kRate = 16000;
constexpr std::uint32_t kHostFrames = 480;
constexpr std::uint32_t kBlockFrames = 64;
// Mid-block in the fourth host buffer; the table below also puts it on the
// last frame of a block, whence a huge sample reaches the next block
// through the filter states alone.
constexpr std::uint32_t kBadFrame = 3 * kHostFrames + 77;
constexpr std::uint32_t kBadFrameAtBlockEnd = 3 * kHostFrames + 63;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kLoudest = zvk::kLargestAudioSample;
// The next float above the loudest sample the guard keeps.
const float kJustBeyond = std::nextafter(kLoudest, kInf);

Instance Configured(const Layout& layout, std::int32_t referenceGainDb = 12) {
  return adapter_test::Configured(layout, kRate, referenceGainDb);
}

// Interleaved stream of the layout, with one sample of one channel replaced.
std::vector<float> StreamWith(const Layout& layout, std::uint32_t frames, std::uint32_t channel,
                              float bad, std::uint32_t badFrame = kBadFrame) {
  std::vector<float> stream = adapter_test::MakeStream(layout.channels, kRate, frames);
  stream[badFrame * layout.channels + channel] = bad;
  return stream;
}

// Runs the interleaved stream through a fresh instance in host buffers and
// returns the interleaved output.
std::vector<float> RunStream(const Layout& layout, const std::vector<float>& stream,
                             std::int32_t referenceGainDb = 12) {
  auto instance = Configured(layout, referenceGainDb);
  const std::uint32_t ch = layout.channels;
  const std::size_t frames = stream.size() / ch;
  std::vector<float> output(stream.size());
  std::vector<float> input(kHostFrames * ch);
  for (std::size_t first = 0; first < frames; first += kHostFrames) {
    for (std::uint32_t k = 0; k < kHostFrames; ++k) {
      for (std::uint32_t c = 0; c < ch; ++c) {
        // Planar input: channel after channel within the host buffer.
        const std::size_t at = layout.planar ? c * kHostFrames + k : k * ch + c;
        input[at] = stream[(first + k) * ch + c];
      }
    }
    EXPECT_TRUE(instance->Process(input.data(), kHostFrames, output.data() + first * ch));
  }
  return output;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(BadSampleTest, BadSamplesInEveryProcessedChannelLeaveTheStreamAlive) {
  constexpr std::uint32_t kFrames = 40 * kHostFrames;  // 1.2 s
  struct BadCase {
    float sample;
    bool silenced;  // taken as silence, or processed as audio
  };
  const BadCase cases[] = {{kNaN, true},        {-kNaN, true},        {kInf, true},
                           {-kInf, true},       {kMax, true},         {-kMax, true},
                           {1e20f, true},       {-1e30f, true},       {1e6f, true},
                           {kJustBeyond, true}, {-kJustBeyond, true}, {kLoudest, false},
                           {-kLoudest, false},  {1000.0f, false}};
  for (const Layout& layout : kLayouts) {
    for (std::uint32_t channel = 0; channel < layout.channels; ++channel) {
      for (const std::uint32_t at : {kBadFrame, kBadFrameAtBlockEnd}) {
        const std::vector<float> silenced =
            RunStream(layout, StreamWith(layout, kFrames, channel, 0.0f, at));
        for (const BadCase c : cases) {
          const std::string what = std::string(layout.name) + ", channel " +
                                   std::to_string(channel) + ", sample " +
                                   std::to_string(c.sample) + " at frame " + std::to_string(at);
          const std::vector<float> output =
              RunStream(layout, StreamWith(layout, kFrames, channel, c.sample, at));
          std::size_t nonFinite = 0;
          for (const float v : output) nonFinite += std::isfinite(v) ? 0 : 1;
          EXPECT_EQ(nonFinite, 0u) << what;
          // Every processed channel hears a sample the guard lets pass.
          EXPECT_EQ(SameBits(output, silenced), c.silenced) << what;
        }
      }
    }
  }
}

// The reference gain can take a sample the guard kept past the largest
// float (1000 dB is limited to a gain of about 3.4e38): that product is
// silence, as a non-finite host sample is; a product that stays finite
// (the loudest sample at 30 dB, twice 2^16) is heard.
TEST(BadSampleTest, AReferenceSampleItsGainTakesPastTheLargestFloatIsSilence) {
  constexpr std::uint32_t kFrames = 40 * kHostFrames;
  const Layout linked = kLinkedLayout;
  struct GainCase {
    std::int32_t referenceGainDb;
    float sample;
    bool silenced;
  };
  for (const GainCase c : {GainCase{1000, 2.0f, true}, GainCase{1000, -kLoudest, true},
                           GainCase{30, kLoudest, false}}) {
    for (const std::uint32_t at : {kBadFrame, kBadFrameAtBlockEnd}) {
      const std::vector<float> silenced =
          RunStream(linked, StreamWith(linked, kFrames, 0, 0.0f, at), c.referenceGainDb);
      const std::vector<float> output =
          RunStream(linked, StreamWith(linked, kFrames, 0, c.sample, at), c.referenceGainDb);
      for (const float v : output) ASSERT_TRUE(std::isfinite(v)) << c.sample;
      EXPECT_EQ(SameBits(output, silenced), c.silenced)
          << c.sample << " at " << at << ", " << c.referenceGainDb << " dB";
    }
  }
}

// Output level in dB of the last channel over frames [first, last).
double LevelDb(const std::vector<float>& interleaved, std::uint32_t channels, std::size_t first,
               std::size_t last) {
  double energy = 0.0;
  for (std::size_t k = first; k < last; ++k) {
    const double x = interleaved[k * channels + channels - 1];
    energy += x * x;
  }
  return 10.0 * std::log10(energy / static_cast<double>(last - first));
}

// The loudest sample the guard keeps, in the linked primary: the detector
// releases as after any loud event, and afterwards the stream sounds as if
// the sample had never come.
TEST(BadSampleTest, TheLoudestPrimarySampleReleasesAndThenLeavesNoTrace) {
  const Layout linked = kLinkedLayout;
  constexpr std::uint32_t kSeconds = 90;
  constexpr std::uint32_t kFrames = kSeconds * kRate / kHostFrames * kHostFrames;
  const std::vector<float> clean = RunStream(linked, StreamWith(linked, kFrames, 1, 0.0f));
  for (const float loud : {kLoudest, -kLoudest}) {
    const std::vector<float> output = RunStream(linked, StreamWith(linked, kFrames, 1, loud));
    for (std::size_t i = 0; i < output.size(); ++i) {
      ASSERT_TRUE(std::isfinite(output[i])) << loud << " at " << i;
    }
    const std::size_t lastSeconds = kFrames - 6 * kRate;
    EXPECT_NEAR(LevelDb(output, 2, lastSeconds, kFrames), LevelDb(clean, 2, lastSeconds, kFrames),
                0.02)
        << loud;
  }
}

// Parameter 11 far above what a float gain can hold is limited to the
// largest finite gain; the stream stays finite, and set back, the detector
// works again.
TEST(BadSampleTest, AReferenceGainBeyondFloatIsLimitedToTheLargestFiniteOne) {
  struct ReadCase {
    std::int32_t set, readBack;
  };
  for (const ReadCase c : {ReadCase{790, 790}, ReadCase{800, 794}, ReadCase{100000, 794},
                           ReadCase{std::numeric_limits<std::int32_t>::max(), 794}}) {
    auto instance = Configured(kLinkedLayout);
    ASSERT_TRUE(instance->SetParameter(ParamReferenceGainDb, c.set));
    EXPECT_EQ(adapter_test::Read(*instance, ParamReferenceGainDb), c.readBack) << c.set;
  }

  const Layout linked = kLinkedLayout;
  constexpr std::uint32_t kSeconds = 80;
  constexpr std::uint32_t kFrames = kSeconds * kRate / kHostFrames * kHostFrames;
  const std::vector<float> stream = adapter_test::MakeStream(2, kRate, kFrames);
  const std::vector<float> clean = RunStream(linked, stream);
  auto instance = Configured(linked);
  std::vector<float> output(stream.size());
  for (std::size_t first = 0; first < kFrames; first += kHostFrames) {
    if (first == 0) {
      ASSERT_TRUE(instance->SetParameter(ParamReferenceGainDb, 1000));
    }
    if (first == 2 * kRate / kHostFrames * kHostFrames) {
      ASSERT_TRUE(instance->SetParameter(ParamReferenceGainDb, 12));
    }
    std::vector<float> input(stream.begin() + first * 2,
                             stream.begin() + (first + kHostFrames) * 2);
    ASSERT_TRUE(instance->Process(input.data(), kHostFrames, output.data() + first * 2));
  }
  for (std::size_t i = 0; i < output.size(); ++i) ASSERT_TRUE(std::isfinite(output[i])) << i;
  const std::size_t lastSeconds = kFrames - 6 * kRate;
  EXPECT_NEAR(LevelDb(output, 2, lastSeconds, kFrames), LevelDb(clean, 2, lastSeconds, kFrames),
              0.02);
}

// At the largest lift, the loudest sample the guard keeps on the last frame
// of a block, whence it reaches the next block through the filter states
// alone, leaves every output sample finite. Every block end of a few host
// buffers (the last block of each buffer is 32 frames short).
TEST(BadSampleTest, TheLoudestSampleAtTheLargestLiftStaysFinite) {
  const Layout linked = kLinkedLayout;
  constexpr std::uint32_t kFrames = 8 * kHostFrames;
  std::vector<float> loud = adapter_test::MakeStream(2, kRate, kFrames);
  for (float& v : loud) v *= 4.0f;
  for (std::uint32_t at = kHostFrames; at < 5 * kHostFrames; ++at) {
    const std::uint32_t inBuffer = at % kHostFrames;
    if (inBuffer % kBlockFrames != kBlockFrames - 1 && inBuffer != kHostFrames - 1) continue;
    for (const float huge : {kLoudest, -kLoudest}) {
      std::vector<float> stream = loud;
      stream[at * 2 + 1] = huge;
      auto instance = Configured(linked);
      ASSERT_TRUE(instance->SetParameter(ParamReferenceGainDb, 1000));
      std::vector<float> output(stream.size());
      for (std::size_t first = 0; first < kFrames; first += kHostFrames) {
        ASSERT_TRUE(
            instance->Process(stream.data() + first * 2, kHostFrames, output.data() + first * 2));
      }
      for (std::size_t i = 0; i < output.size(); ++i) {
        ASSERT_TRUE(std::isfinite(output[i])) << huge << " at frame " << at << ", output " << i;
      }
    }
  }
}

}  // namespace
