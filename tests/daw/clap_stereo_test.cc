// The stereo CLAP plugin loaded by path into the test host: its ports, and
// its two outputs bit for bit the module's stereo mode driven through its
// exports with the same calls, for a stereo, a mono and no sidechain, at
// several block patterns and with the controls set by hand; with equal main
// channels each output is the sidechain plugin's reference output; and
// processing allocates nothing.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "adapter/stereo_process.h"
#include "interface/exports.h"
#include "plugins/daw/daw_parameters.h"
#include "tests/daw/clap_host.h"
#include "tests/daw/module_reference.h"
#include "tests/support/counting_allocator.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

using clap_test::ClapInstance;
using clap_test::ClapLibrary;
using clap_test::ParamChange;

// Kept as a double because Signal and Activate are given it as it is; the module's Initialize and
// RunModule get it cast to 32 bits.
constexpr double kRate = 48000;

std::string PluginPath() {
#if defined(_WIN32)
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::string path(self, self + length);
  // The + 1 keeps the separator. With no separator in the path, npos + 1 wraps to 0 and leaves the
  // bare file name.
  return path.substr(0, path.find_last_of("\\/") + 1) + "zvktech-stereo.clap";
#else
  return std::string(ZVK_CLAP_DIR) + "/zvktech-stereo.clap";
#endif
}

// Two programme channels and a two-channel sidechain, all different.
struct StereoSignal {
  daw_test::Signal a, b;
  // Both signals start out identical; the loop then replaces every frame of b and leaves a as it
  // was built.
  explicit StereoSignal(std::size_t frames) : a(frames, kRate), b(frames, kRate) {
    // The second channel: the first's tone at 0.6 and backwards, and the
    // sidechain's second channel delayed by a fifth of a second.
    for (std::size_t k = 0; k < frames; ++k) {
      // Reads only a, so frames of b already written never feed back. With 96000 frames, b.main[0]
      // is 0.6 times a.main[95999].
      b.main[k] = 0.6f * a.main[frames - 1 - k];
      // The shift is a fifth of the signal's length and wraps round. With 96000 frames it is
      // 19200: b's frame 0 is a's frame 19200, and b's last 19200 frames are a's first.
      b.sidechain[k] = a.sidechain[(k + frames / 5) % frames];
    }
  }
};

// Stereo passes both sidechain channels, Mono only the first, None neither. The trace in the test
// below prints the value as 0, 1 or 2.
enum class Sidechain { Stereo, Mono, None };

struct StereoOutput {
  std::vector<float> left, right;
};

// Gives the expected output: a new module for each call, so no engine state carries over from an
// earlier run. The blocks must not add up to more than the signal's frames, since nothing here
// clips them.
StereoOutput ThroughModule(const StereoSignal& s, Sidechain sidechain,
                           const zvk_daw::ControlValues& controls,
                           const std::vector<std::uint32_t>& blocks) {
  IZVKTechWrapper* module = ZVKCreateTechInstance();
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used in
  // a function that returns one.
  EXPECT_TRUE(module->Initialize(static_cast<std::uint32_t>(kRate), 2, 1, true));
  // The index in the array is the control's id. Controls at their defaults are set too, so both
  // routes start from set values and not from the module's initial ones.
  for (std::uint32_t id = 0; id < controls.size(); ++id) module->SetParameter(id, controls[id]);
  const std::size_t frames = s.a.main.size();
  StereoOutput out{std::vector<float>(frames), std::vector<float>(frames)};
  std::size_t at = 0;
  for (const std::uint32_t n : blocks) {
    // The middle pair is the sidechain. A channel left null is absent: both for None, the second
    // for Mono.
    ZVKStereoBuffers buffers{{s.a.main.data() + at, s.b.main.data() + at},
                             {nullptr, nullptr},
                             {out.left.data() + at, out.right.data() + at}};
    if (sidechain != Sidechain::None) buffers.reference[0] = s.a.sidechain.data() + at;
    if (sidechain == Sidechain::Stereo) buffers.reference[1] = s.b.sidechain.data() + at;
    EXPECT_TRUE(ZVKProcessStereo(module, buffers, n));
    at += n;
  }
  ZVKDestroyTechInstance(module);
  return out;
}

// One change for each control, defaults included. The held values pass through HostValue because
// the host's side of a control can differ from the held one, as with bypass and engine-enable.
std::vector<ParamChange> ChangesFor(const zvk_daw::ControlValues& controls) {
  std::vector<ParamChange> changes;
  for (std::uint32_t id = 0; id < controls.size(); ++id) {
    changes.push_back({id, zvk_daw::HostValue(id, controls[id])});
  }
  return changes;
}

StereoOutput ThroughPlugin(ClapInstance& instance, const StereoSignal& s, Sidechain sidechain,
                           const zvk_daw::ControlValues& controls,
                           const std::vector<std::uint32_t>& blocks) {
  const std::size_t frames = s.a.main.size();
  StereoOutput out{std::vector<float>(frames), std::vector<float>(frames)};
  // Here the count tells the cases apart, not null pointers as in ThroughModule: both sidechain
  // pointers are filled in whatever the case.
  const std::uint32_t channels =
      sidechain == Sidechain::Stereo ? 2 : (sidechain == Sidechain::Mono ? 1 : 0);
  std::size_t at = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const float* const main[2] = {s.a.main.data() + at, s.b.main.data() + at};
    const float* const side[2] = {s.a.sidechain.data() + at, s.b.sidechain.data() + at};
    float* const output[2] = {out.left.data() + at, out.right.data() + at};
    // The controls go in with the first block, matching the module run, which sets them before it
    // processes. Later blocks send no changes, so the plugin has to keep the values.
    EXPECT_TRUE(instance.ProcessStereo(main, side, channels, output, blocks[b],
                                       b == 0 ? ChangesFor(controls) : std::vector<ParamChange>{}));
    at += blocks[b];
  }
  return out;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  // Comparing bytes tells 0.0 from -0.0, which == would not. The sizes are compared first so that
  // memcmp never reads past the shorter vector.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

const ClapLibrary& Library() {
  // Loaded at the first call and then shared by the tests. The instances are locals of the tests,
  // so they are gone before this static is destroyed.
  static std::unique_ptr<ClapLibrary> library = [] {
    std::string error;
    auto loaded = ClapLibrary::Load(PluginPath(), &error);
    if (loaded == nullptr) ADD_FAILURE() << error;
    return loaded;
  }();
  return *library;
}

// A new instance at each call, so that no test hears another's engine state. It can return null,
// which the callers assert against before use.
std::unique_ptr<ClapInstance> Active() {
  auto instance = ClapInstance::Create(Library());
  EXPECT_NE(instance, nullptr);
  if (instance != nullptr) {
    EXPECT_TRUE(instance->Activate(kRate, 16384));
  }
  return instance;
}

TEST(ClapStereo, PortsAreAStereoPairAndAStereoSidechain) {
  auto instance = ClapInstance::Create(Library());
  ASSERT_NE(instance, nullptr);
  EXPECT_STREQ(instance->plugin()->desc->id, "com.zvktech.leveller.stereo");
  const clap_plugin_audio_ports_t* ports = instance->ports();
  ASSERT_EQ(ports->count(instance->plugin(), true), 2u);
  ASSERT_EQ(ports->count(instance->plugin(), false), 1u);
  // Only the first element names its type; the braced ones after it take the same type. The pairs
  // are main input, sidechain input and output.
  for (const auto& [input, index] : {std::pair{true, 0u}, {true, 1u}, {false, 0u}}) {
    clap_audio_port_info_t info{};
    ASSERT_TRUE(ports->get(instance->plugin(), index, input, &info));
    EXPECT_EQ(info.channel_count, 2u);
    EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
  }
}

TEST(ClapStereo, EqualsTheModulesStereoModeForEverySidechain) {
  const StereoSignal signal(static_cast<std::size_t>(kRate) * 2);
  zvk_daw::ControlValues byHand = zvk_daw::DefaultControlValues();
  byHand[ParamSensitivityPercent] = 95;
  byHand[ParamReferenceGainDb] = 30;
  byHand[ParamExtraBandEnable] = 1;
  for (const Sidechain sidechain : {Sidechain::Stereo, Sidechain::Mono, Sidechain::None}) {
    // With three sidechains and two control sets this makes twelve runs. The second pattern puts
    // block ends at frames 1, 64, 544, 4641 and 4741, so the splits fall at uneven places.
    for (const auto& pattern : {std::vector<std::uint32_t>{512}, {1, 63, 480, 4097, 100}}) {
      for (const zvk_daw::ControlValues& controls : {zvk_daw::DefaultControlValues(), byHand}) {
        SCOPED_TRACE("sidechain " + std::to_string(static_cast<int>(sidechain)) + ", pattern of " +
                     std::to_string(pattern.size()));
        const std::vector<std::uint32_t> blocks = daw_test::Blocks(pattern, signal.a.main.size());
        // Made anew for every combination, because the engine's state at the end of one run would
        // change the next.
        auto instance = Active();
        ASSERT_NE(instance, nullptr);
        const StereoOutput got = ThroughPlugin(*instance, signal, sidechain, controls, blocks);
        const StereoOutput expected = ThroughModule(signal, sidechain, controls, blocks);
        EXPECT_TRUE(SameBits(expected.left, got.left));
        EXPECT_TRUE(SameBits(expected.right, got.right));
      }
    }
  }
}

TEST(ClapStereo, EqualMainChannelsGiveTheLinkedStream) {
  const daw_test::Signal signal(static_cast<std::size_t>(kRate), kRate);
  // Built only for its size; both halves are then overwritten with the same signal.
  StereoSignal same(signal.main.size());
  same.a = signal;
  same.b = signal;
  zvk_daw::ControlValues controls = zvk_daw::DefaultControlValues();
  controls[ParamReferenceGainDb] = 30;
  const std::vector<std::uint32_t> blocks = daw_test::Blocks({480}, signal.main.size());
  auto instance = Active();
  ASSERT_NE(instance, nullptr);
  // Mono passes the first sidechain channel alone, the same single sidechain that RunModule reads
  // below.
  const StereoOutput got = ThroughPlugin(*instance, same, Sidechain::Mono, controls, blocks);
  const std::vector<float> expected =
      daw_test::RunModule(true, static_cast<std::uint32_t>(kRate), controls, signal, blocks);
  EXPECT_TRUE(SameBits(expected, got.left));
  EXPECT_TRUE(SameBits(expected, got.right));
}

TEST(ClapStereo, ProcessAllocatesNothingAtAnyBlockLength) {
  const StereoSignal signal(20000);
  auto instance = Active();
  ASSERT_NE(instance, nullptr);
  std::vector<float> left(20000), right(20000);
  // Counted after the instance is active and the buffers exist, so only the loop is measured. The
  // test host's own ProcessStereo lies inside it and must not allocate either.
  const long before = zvk_test::AllocationCount();
  std::size_t at = 0;
  // The lengths step just past 64 and 4096 and add up to 18803 frames, which fits the 20000 in the
  // buffers.
  for (const std::uint32_t n : {1u, 64u, 65u, 480u, 4096u, 4097u, 10000u}) {
    const float* const main[2] = {signal.a.main.data() + at, signal.b.main.data() + at};
    const float* const side[2] = {signal.a.sidechain.data() + at, signal.b.sidechain.data() + at};
    float* const output[2] = {left.data() + at, right.data() + at};
    EXPECT_TRUE(instance->ProcessStereo(main, side, 2, output, n));
    at += n;
  }
  EXPECT_EQ(zvk_test::AllocationCount() - before, 0);
}

}  // namespace
