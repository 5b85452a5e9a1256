// The stereo VST3 processor from the bundle, in the project's own host: its
// buses and arrangements, its two outputs bit for bit the module's stereo
// mode driven through its exports with the same calls, for a stereo, a mono
// and no sidechain, with settings changed by the host, and equal main
// channels giving the sidechain processor's linked stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "adapter/stereo_process.h"
#include "host/parameter_table.h"
#include "interface/exports.h"
#include "plugins/daw/daw_state.h"
#include "tests/daw/vst3_host/vst3_host.h"
#include "tests/support/test_signal.h"

namespace {

using namespace zvk_vst3_host;

constexpr v3_tuid kStereoId = V3_ID(0x44F7DACD, 0x2E174C11, 0x91CB0D41, 0xA5F193B0);
constexpr v3_tuid kSidechainId = V3_ID(0x344EBE88, 0xD73A4175, 0x994DB270, 0x3F231AF7);
// Kept as a double because the plugin's Start takes it in that form; the module's Initialize and
// the frame counts cast it to whole numbers.
constexpr double kRate = 48000.0;
constexpr v3_speaker_arrangement kStereoBus = V3_SPEAKER_L | V3_SPEAKER_R;

// The function-local static loads the bundle on the first call and keeps that one library for the
// rest of the run, so it outlives the Instance objects, which are local to the tests and built
// from its factory.
Library& Bundle() {
  static Library library(BinaryInBundle(ZVK_VST3_BUNDLE));
  return library;
}

// The normalised value that sets the module's `value` for parameter `id`
// (id 0 is the host's bypass, the engine switch turned over).
double Normalised(std::uint32_t id, std::int32_t value) {
  if (id == ParamEngineEnable) return value != 0 ? 0.0 : 1.0;
  const zvk_parameters::Descriptor& d = zvk_parameters::kParameters[id];
  // A linear map of the module's range onto 0 to 1: with a minimum of 0 and a maximum of 100, the
  // value 40 gives 0.4. The cast makes this a floating-point division. The id indexes the table
  // unchecked, so it must be a valid parameter whose maximum differs from its minimum.
  return static_cast<double>(value - d.minimum) / (d.maximum - d.minimum);
}

// The value is in the module's own integer units. ThroughModule passes it on as it is, while
// ThroughPlugin first turns it into the host's normalised form.
struct Setting {
  std::uint32_t id;
  std::int32_t value;
};

// Four channels of equal length. The left pair and the right pair come from different seeds, and
// the right one has its own tone frequency, so swapping the sides or copying one to the other
// would show up in the comparison.
struct StereoSignal {
  std::vector<float> left, right, sideLeft, sideRight;
  explicit StereoSignal(std::size_t frames) {
    zvk_test::TestSignal a = zvk_test::MakeTestSignal(frames, {.seed = 7, .rate = kRate});
    zvk_test::TestSignal b =
        zvk_test::MakeTestSignal(frames, {.seed = 11, .rate = kRate, .toneHz = 330.0});
    left = std::move(a.primary);
    sideLeft = std::move(a.reference);
    right = std::move(b.primary);
    sideRight = std::move(b.reference);
  }
};

enum class Sidechain { Stereo, Mono, None };

struct StereoOutput {
  std::vector<float> left, right;
};

// Produces the expected output. The full set of defaults goes in first and the settings on top, so
// a later setting overrides its default, and all of it happens before the first block. The signal
// length must be a multiple of `buffer`, since each step hands over a whole block and a remainder
// would run past the vectors.
StereoOutput ThroughModule(const StereoSignal& s, Sidechain sidechain,
                           const std::vector<Setting>& settings, std::int32_t buffer) {
  IZVKTechWrapper* module = ZVKCreateTechInstance();
  module->Initialize(static_cast<std::uint32_t>(kRate), 2, 1, true);
  const zvk_daw::ControlValues defaults = zvk_daw::DefaultControlValues();
  for (std::uint32_t id = 0; id < defaults.size(); ++id) module->SetParameter(id, defaults[id]);
  for (const Setting& setting : settings) module->SetParameter(setting.id, setting.value);
  StereoOutput out{std::vector<float>(s.left.size()), std::vector<float>(s.left.size())};
  for (std::size_t at = 0; at < s.left.size(); at += static_cast<std::size_t>(buffer)) {
    // Both reference pointers start as null and are filled by mode: stereo sets both, mono sets
    // only the first, and with no sidechain both stay null.
    ZVKStereoBuffers buffers{{s.left.data() + at, s.right.data() + at},
                             {nullptr, nullptr},
                             {out.left.data() + at, out.right.data() + at}};
    if (sidechain != Sidechain::None) buffers.reference[0] = s.sideLeft.data() + at;
    if (sidechain == Sidechain::Stereo) buffers.reference[1] = s.sideRight.data() + at;
    EXPECT_TRUE(ZVKProcessStereo(module, buffers, static_cast<std::uint32_t>(buffer)));
  }
  ZVKDestroyTechInstance(module);
  return out;
}

// The host-side counterpart of ThroughModule, with the same block steps and the same rule on
// signal length. The caller must have started the plugin, and should pass a fresh one, as anything
// it processed earlier could affect the result.
StereoOutput ThroughPlugin(Instance& plugin, const StereoSignal& s, Sidechain sidechain,
                           const std::vector<Setting>& settings, std::int32_t buffer) {
  ParameterChanges changes;
  for (const Setting& setting : settings) {
    changes.Add(setting.id, Normalised(setting.id, setting.value));
  }
  // The side pointers below are filled in whatever the mode; this count of 2, 1 or 0 is what tells
  // the host how many of them to use.
  const std::int32_t channels =
      sidechain == Sidechain::Stereo ? 2 : (sidechain == Sidechain::Mono ? 1 : 0);
  StereoOutput out{std::vector<float>(s.left.size()), std::vector<float>(s.left.size())};
  for (std::size_t at = 0; at < s.left.size(); at += static_cast<std::size_t>(buffer)) {
    const float* const main[2] = {s.left.data() + at, s.right.data() + at};
    const float* const side[2] = {s.sideLeft.data() + at, s.sideRight.data() + at};
    float* const output[2] = {out.left.data() + at, out.right.data() + at};
    // The changes go in with the first block only, matching the module, which gets its settings
    // before any audio. EXPECT is used because gtest's ASSERT macros need a function that returns
    // void.
    EXPECT_EQ(
        plugin.ProcessStereo(main, side, channels, output, buffer, at == 0 ? &changes : nullptr),
        V3_OK);
  }
  return out;
}

// Compares bytes rather than float values, so 0.0 and -0.0 differ while identical NaN patterns
// match. The size check comes first, which keeps memcmp inside both vectors.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// A fatal failure in SetUp makes gtest skip the test body, so no test goes on to build an Instance
// from a null factory.
class Vst3StereoTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(Bundle().factory(), nullptr) << Bundle().error; }
};

TEST_F(Vst3StereoTest, BusesAreStereoAndTheSidechainTakesStereoOrMono) {
  Instance plugin(Bundle().factory(), kStereoId);
  ASSERT_TRUE(plugin.created());
  EXPECT_TRUE(plugin.stereo);
  EXPECT_TRUE(plugin.hasSidechain);
  v3_audio_processor* p = Processor(plugin.processor);
  for (const auto& [direction, index] : {std::pair{V3_INPUT, 0}, {V3_INPUT, 1}, {V3_OUTPUT, 0}}) {
    v3_bus_info info{};
    ASSERT_EQ(Component(plugin.component)
                  ->get_bus_info(plugin.component, V3_AUDIO, direction, index, &info),
              V3_OK);
    EXPECT_EQ(info.channel_count, 2);
    v3_speaker_arrangement arrangement = 0;
    ASSERT_EQ(p->get_bus_arrangement(plugin.processor, direction, index, &arrangement), V3_OK);
    EXPECT_EQ(arrangement, kStereoBus);
  }
  // In each input array, entry 0 is the main bus and entry 1 the sidechain. Only the sidechain may
  // drop to mono; a mono main input or a mono output must be refused.
  v3_speaker_arrangement stereoSidechain[2] = {kStereoBus, kStereoBus};
  v3_speaker_arrangement monoSidechain[2] = {kStereoBus, V3_SPEAKER_M};
  v3_speaker_arrangement monoMain[2] = {V3_SPEAKER_M, V3_SPEAKER_M};
  v3_speaker_arrangement output = kStereoBus;
  v3_speaker_arrangement monoOutput = V3_SPEAKER_M;
  EXPECT_EQ(p->set_bus_arrangements(plugin.processor, stereoSidechain, 2, &output, 1), V3_OK);
  EXPECT_EQ(p->set_bus_arrangements(plugin.processor, monoSidechain, 2, &output, 1), V3_OK);
  EXPECT_NE(p->set_bus_arrangements(plugin.processor, monoMain, 2, &output, 1), V3_OK);
  EXPECT_NE(p->set_bus_arrangements(plugin.processor, stereoSidechain, 2, &monoOutput, 1), V3_OK);
}

TEST_F(Vst3StereoTest, EqualsTheModulesStereoModeForEverySidechain) {
  // Two seconds are 96000 frames, which both buffer sizes divide evenly: 200 blocks of 480 or 24
  // blocks of 4000.
  const StereoSignal signal(static_cast<std::size_t>(kRate) * 2);
  const std::vector<Setting> byHand = {
      {ParamSensitivityPercent, 40}, {ParamReferenceGainDb, 30}, {ParamExtraBandEnable, 1}};
  // Three sidechain modes, two buffer sizes and two sets of settings make twelve runs. The empty
  // set checks that the plugin's own starting values agree with the module's defaults.
  for (const Sidechain sidechain : {Sidechain::Stereo, Sidechain::Mono, Sidechain::None}) {
    for (const std::int32_t buffer : {480, 4000}) {
      for (const std::vector<Setting>& settings : {std::vector<Setting>{}, byHand}) {
        SCOPED_TRACE("sidechain " + std::to_string(static_cast<int>(sidechain)) + ", buffer " +
                     std::to_string(buffer) + ", " + std::to_string(settings.size()) + " settings");
        // A new instance for each run, so that neither settings nor signal history carry over from
        // the one before.
        Instance plugin(Bundle().factory(), kStereoId);
        ASSERT_TRUE(plugin.created());
        ASSERT_TRUE(plugin.Start(kRate));
        const StereoOutput got = ThroughPlugin(plugin, signal, sidechain, settings, buffer);
        const StereoOutput expected = ThroughModule(signal, sidechain, settings, buffer);
        EXPECT_TRUE(SameBits(expected.left, got.left));
        EXPECT_TRUE(SameBits(expected.right, got.right));
      }
    }
  }
}

TEST_F(Vst3StereoTest, EqualMainChannelsGiveTheSidechainProcessor) {
  StereoSignal signal(static_cast<std::size_t>(kRate));
  // With identical main channels, both stereo outputs should match the single stream of the other
  // processor. The mono sidechain passes only sideLeft, the same reference that the linked
  // instance gets below.
  signal.right = signal.left;
  const std::vector<Setting> settings = {{ParamReferenceGainDb, 30}};
  Instance stereo(Bundle().factory(), kStereoId);
  Instance linked(Bundle().factory(), kSidechainId);
  ASSERT_TRUE(stereo.created() && linked.created());
  ASSERT_TRUE(stereo.Start(kRate) && linked.Start(kRate));
  const StereoOutput got = ThroughPlugin(stereo, signal, Sidechain::Mono, settings, 480);
  ParameterChanges changes;
  // The same normalised change reaches both processors with their first block. The block size of
  // 480 also matches, giving 100 blocks on each side.
  changes.Add(ParamReferenceGainDb, Normalised(ParamReferenceGainDb, 30));
  std::vector<float> expected(signal.left.size());
  for (std::size_t at = 0; at < signal.left.size(); at += 480) {
    ASSERT_EQ(linked.Process(signal.left.data() + at, signal.sideLeft.data() + at,
                             expected.data() + at, 480, at == 0 ? &changes : nullptr),
              V3_OK);
  }
  EXPECT_TRUE(SameBits(expected, got.left));
  EXPECT_TRUE(SameBits(expected, got.right));
}

}  // namespace
