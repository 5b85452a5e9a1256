// The stereo mode of an instance: with equal programme channels it gives
// what Process gives the module's own layouts, through the same parameters,
// guard and reference gain; a new Initialize starts its second channel
// afresh; and it refuses what it cannot process.
#include "adapter/stereo_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/input_guard.h"
#include "tests/adapter/adapter_test_support.h"

namespace {

using adapter_test::Instance;
using adapter_test::MakeInstance;

enum class Reference { None, Mono, Stereo };

// A primary with samples no host should send (not a number, beyond 2^16),
// which both paths must silence alike, and a loud rumble as reference.
std::vector<float> Primary(std::uint32_t rate, std::uint32_t frames) {
  std::vector<float> out(frames);
  std::uint32_t noise = 12345u;
  for (std::uint32_t k = 0; k < frames; ++k) out[k] = adapter_test::PrimarySample(rate, k, noise);
  for (std::uint32_t k = 700; k < frames; k += 2900) out[k] = (k / 2900) % 2 ? NAN : 1e6f;
  return out;
}

std::vector<float> Rumble(std::uint32_t rate, std::uint32_t frames) {
  std::vector<float> out(frames);
  for (std::uint32_t k = 0; k < frames; ++k) out[k] = adapter_test::ReferenceSample(rate, k);
  return out;
}

// Calls of uneven lengths, so that engine blocks fall as one long call's.
constexpr std::uint32_t kCallFrames[] = {1000, 64, 1, 333, 4096, 17};

void SetControls(ZVKTechWrapperCorvel_Lib& instance) {
  EXPECT_TRUE(instance.SetParameter(ParamReferenceGainDb, 12));
  EXPECT_TRUE(instance.SetParameter(ParamSensitivityPercent, 90));
  EXPECT_TRUE(instance.SetParameter(ParamExtraBandEnable, 1));
}

// Process on the layout the stereo call must match: a mono stream, or a
// linked one with the reference in channel 0.
std::vector<float> ThroughProcess(std::uint32_t rate, const std::vector<float>& primary,
                                  const std::vector<float>& reference, bool withReference) {
  const std::uint32_t channels = withReference ? 2 : 1;
  Instance instance = MakeInstance();
  EXPECT_TRUE(instance->Initialize(rate, channels, 1, true));
  SetControls(*instance);
  const auto frames = static_cast<std::uint32_t>(primary.size());
  std::vector<float> stream(static_cast<std::size_t>(channels) * frames);
  for (std::uint32_t k = 0; k < frames; ++k) {
    stream[k * channels + channels - 1] = primary[k];
    if (withReference) stream[k * channels] = reference[k];
  }
  std::vector<float> output(stream.size());
  for (std::uint32_t done = 0, c = 0; done < frames; ++c) {
    std::uint32_t n = kCallFrames[c % std::size(kCallFrames)];
    if (n > frames - done) n = frames - done;
    EXPECT_TRUE(
        instance->Process(stream.data() + done * channels, n, output.data() + done * channels));
    done += n;
  }
  return adapter_test::Channel(output, channels, channels - 1);
}

struct StereoOutput {
  std::vector<float> left, right;
};

// A stereo reference has `reference` on the left and `referenceRight` (by
// default the same) on the right.
StereoOutput ThroughStereo(ZVKTechWrapperCorvel_Lib& instance, const std::vector<float>& left,
                           const std::vector<float>& right, const std::vector<float>& reference,
                           Reference kind, const std::vector<float>* referenceRight = nullptr) {
  const std::vector<float>& second = referenceRight != nullptr ? *referenceRight : reference;
  const auto frames = static_cast<std::uint32_t>(left.size());
  StereoOutput out{std::vector<float>(frames), std::vector<float>(frames)};
  for (std::uint32_t done = 0, c = 0; done < frames; ++c) {
    std::uint32_t n = kCallFrames[c % std::size(kCallFrames)];
    if (n > frames - done) n = frames - done;
    ZVKStereoBuffers buffers{{left.data() + done, right.data() + done},
                             {nullptr, nullptr},
                             {out.left.data() + done, out.right.data() + done}};
    if (kind != Reference::None) buffers.reference[0] = reference.data() + done;
    if (kind == Reference::Stereo) buffers.reference[1] = second.data() + done;
    EXPECT_TRUE(ZVKProcessStereo(&instance, buffers, n));
    done += n;
  }
  return out;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(StereoProcessTest, EqualChannelsGiveWhatProcessGivesTheModulesLayouts) {
  const struct {
    const char* name;
    Reference reference;
  } kinds[] = {{"no reference (mono)", Reference::None},
               {"mono reference (linked)", Reference::Mono},
               {"stereo reference with equal channels", Reference::Stereo}};
  for (const std::uint32_t rate : adapter_test::kRates) {
    const std::uint32_t frames = rate / 2;
    const std::vector<float> primary = Primary(rate, frames);
    const std::vector<float> reference = Rumble(rate, frames);
    for (const auto& kind : kinds) {
      const std::vector<float> expected =
          ThroughProcess(rate, primary, reference, kind.reference != Reference::None);
      Instance instance = MakeInstance();
      ASSERT_TRUE(instance->Initialize(rate, 2, 1, true));
      SetControls(*instance);
      const StereoOutput got =
          ThroughStereo(*instance, primary, primary, reference, kind.reference);
      EXPECT_TRUE(SameBits(expected, got.left)) << kind.name << " at " << rate << " Hz, left";
      EXPECT_TRUE(SameBits(expected, got.right)) << kind.name << " at " << rate << " Hz, right";
    }
  }
}

TEST(StereoProcessTest, InitializeStartsTheSecondChannelAfresh) {
  const std::uint32_t rate = 48000;
  const std::vector<float> primary = Primary(rate, 9600);
  const std::vector<float> reference = Rumble(rate, 9600);
  std::vector<float> other(primary.size());
  for (std::size_t k = 0; k < other.size(); ++k) other[k] = 0.3f * reference[k];
  Instance instance = MakeInstance();
  ASSERT_TRUE(instance->Initialize(rate, 2, 1, true));
  ThroughStereo(*instance, primary, other, reference, Reference::Mono);
  ASSERT_TRUE(instance->Initialize(rate, 2, 1, true));
  SetControls(*instance);
  const StereoOutput got = ThroughStereo(*instance, primary, primary, reference, Reference::Mono);
  const std::vector<float> expected = ThroughProcess(rate, primary, reference, true);
  EXPECT_TRUE(SameBits(expected, got.left));
  EXPECT_TRUE(SameBits(expected, got.right)) << "the second channel's banks kept the old blocks";
}

TEST(StereoProcessTest, OutputInPlaceOrCrossedGivesTheSameSamples) {
  const std::uint32_t rate = 44100;
  const std::vector<float> left = Primary(rate, 5000);
  const std::vector<float> right = Rumble(rate, 5000);
  Instance separate = MakeInstance();
  ASSERT_TRUE(separate->Initialize(rate, 2, 1, true));
  const StereoOutput expected = ThroughStereo(*separate, left, right, right, Reference::Mono);

  // Output over the programme, left and right crossed, the reference one of them.
  Instance crossed = MakeInstance();
  ASSERT_TRUE(crossed->Initialize(rate, 2, 1, true));
  std::vector<float> a = left;
  std::vector<float> b = right;
  ZVKStereoBuffers buffers{{a.data(), b.data()}, {b.data(), nullptr}, {b.data(), a.data()}};
  ASSERT_TRUE(ZVKProcessStereo(crossed.get(), buffers, 5000));
  EXPECT_TRUE(SameBits(expected.left, b));
  EXPECT_TRUE(SameBits(expected.right, a));
}

// One sample of the inputs given in `where` replaced, at a frame within a
// block or at its last frame.
enum Input : unsigned { kLeft = 1, kRight = 2, kReferenceLeft = 4, kReferenceRight = 8 };

struct BadSampleCase {
  unsigned where;
  Reference reference;
  float sample;
  std::int32_t referenceGainDb;
  bool silenced;  // the output is the one for silence in its place
};

StereoOutput WithBadSample(const BadSampleCase& c, float sample, std::uint32_t at) {
  constexpr std::uint32_t kRate = 16000;
  constexpr std::uint32_t kFrames = kRate;
  std::vector<float> inputs[4] = {Primary(kRate, kFrames), Rumble(kRate, kFrames),
                                  Rumble(kRate, kFrames), Primary(kRate, kFrames)};
  for (std::size_t k = 0; k < kFrames; ++k) {
    inputs[1][k] = 0.5f * inputs[1][k] + 0.3f * inputs[0][k];  // right: another mix
    inputs[3][k] = 0.5f * inputs[3][k];                        // the reference's right
  }
  for (unsigned i = 0; i < 4; ++i) {
    if ((c.where & (1u << i)) != 0) inputs[i][at] = sample;
  }
  Instance instance = MakeInstance();
  EXPECT_TRUE(instance->Initialize(kRate, 2, 1, true));
  EXPECT_TRUE(instance->SetParameter(ParamReferenceGainDb, c.referenceGainDb));
  return ThroughStereo(*instance, inputs[0], inputs[1], inputs[2], c.reference, &inputs[3]);
}

// A host sample that cannot be audio (not finite, beyond 2^16) is silence
// in whichever input it comes, and so is a reference sample that the
// reference gain takes past the largest float (1000 dB is limited to a gain
// of about 3.4e38; a stereo reference's channels are folded to their mean
// first); a product that stays finite is heard.
TEST(StereoProcessTest, ASampleThatCannotBeAudioIsSilenceInEveryInput) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kLoudest = zvk::kLargestAudioSample;
  const float justBeyond = std::nextafter(kLoudest, kInf);
  std::vector<BadSampleCase> cases;
  for (const unsigned where : {kLeft, kRight, kReferenceLeft, kReferenceRight}) {
    for (const float sample : {kNaN, -kInf, 1e6f, justBeyond})
      cases.push_back({where, Reference::Stereo, sample, 12, true});
    for (const float sample : {kLoudest, -kLoudest})
      cases.push_back({where, Reference::Stereo, sample, 12, false});
  }
  const unsigned bothReferences = kReferenceLeft | kReferenceRight;
  cases.push_back({kReferenceLeft, Reference::Mono, 2.0f, 1000, true});
  cases.push_back({kReferenceLeft, Reference::Mono, -kLoudest, 1000, true});
  cases.push_back({bothReferences, Reference::Stereo, 2.0f, 1000, true});
  cases.push_back({bothReferences, Reference::Stereo, -kLoudest, 1000, true});
  cases.push_back({kReferenceLeft, Reference::Mono, kLoudest, 12, false});
  cases.push_back({bothReferences, Reference::Stereo, kLoudest, 12, false});

  for (const BadSampleCase& c : cases) {
    for (const std::uint32_t at : {3 * 480u + 77u, 3 * 480u + 63u}) {
      const std::string what = "inputs " + std::to_string(c.where) + ", sample " +
                               std::to_string(c.sample) + " at frame " + std::to_string(at) +
                               ", reference gain " + std::to_string(c.referenceGainDb) + " dB";
      const StereoOutput silenced = WithBadSample(c, 0.0f, at);
      const StereoOutput got = WithBadSample(c, c.sample, at);
      for (const std::vector<float>* channel : {&got.left, &got.right}) {
        for (const float v : *channel) ASSERT_TRUE(std::isfinite(v)) << what;
      }
      EXPECT_EQ(SameBits(got.left, silenced.left) && SameBits(got.right, silenced.right),
                c.silenced)
          << what;
    }
  }
}

TEST(StereoProcessTest, RefusesWhatItCannotProcess) {
  float left[8] = {};
  float right[8] = {};
  float out[2][8] = {};
  const ZVKStereoBuffers good{{left, right}, {nullptr, nullptr}, {out[0], out[1]}};
  Instance instance = MakeInstance();
  EXPECT_FALSE(ZVKProcessStereo(instance.get(), good, 8)) << "not initialised";
  ASSERT_TRUE(instance->Initialize(48000, 2, 1, true));
  EXPECT_TRUE(ZVKProcessStereo(instance.get(), good, 8));
  EXPECT_TRUE(ZVKProcessStereo(instance.get(), good, 0));
  EXPECT_FALSE(ZVKProcessStereo(nullptr, good, 8));
  ZVKStereoBuffers bad = good;
  bad.programme[1] = nullptr;
  EXPECT_FALSE(ZVKProcessStereo(instance.get(), bad, 8));
  bad = good;
  bad.output[0] = nullptr;
  EXPECT_FALSE(ZVKProcessStereo(instance.get(), bad, 8));
  bad = good;
  bad.reference[1] = left;
  EXPECT_FALSE(ZVKProcessStereo(instance.get(), bad, 8)) << "a second reference without a first";
}

}  // namespace
