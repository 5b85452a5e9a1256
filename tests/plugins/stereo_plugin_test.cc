// The stereo LV2 plugin in-process: its two outputs against the module's
// stereo mode driven directly with the same calls, for a stereo, a mono and
// no sidechain, at the host's block patterns and with control changes; with
// equal main channels it is the sidechain plugin (or, without a sidechain,
// the mono plugin) on each channel; and run() allocates nothing.
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "adapter/stereo_process.h"
#include "interface/exports.h"
#include "plugins/plugin_variant.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/test_signal.h"

// Calling the entry point directly takes the tests through the same descriptor table a host would
// enumerate. The indices are part of what is tested: 0 is compared as the sidechain plugin, 1 as
// the mono plugin, 2 as the stereo plugin, and 3 must give null.
extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace {

using zvk_plugins::kControlCount;
using zvk_plugins::kControlPorts;
using zvk_plugins::kStereoPlugin;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kStereoIndex = 2;  // the descriptor's index in the bundle

// Two programme channels and two reference channels, all different.
struct StereoSignal {
  std::vector<float> left, right, referenceLeft, referenceRight;
  // Seeds, tones and wobbles differ between the two generated signals, so an output that mixed up
  // left and right, or the two references, would not match by chance.
  explicit StereoSignal(std::size_t frames) {
    zvk_test::TestSignal a = zvk_test::MakeTestSignal(
        frames, {.seed = 99, .rate = kRate, .toneHz = 220.0, .wobbleHz = 4.0});
    zvk_test::TestSignal b = zvk_test::MakeTestSignal(
        frames, {.seed = 5, .rate = kRate, .toneHz = 330.0, .wobbleHz = 3.0});
    left = std::move(a.primary);
    referenceLeft = std::move(a.reference);
    right = std::move(b.primary);
    referenceRight = std::move(b.reference);
  }
};

enum class Sidechain { Stereo, Mono, None };

// A change takes effect just before the block with index `block` is processed. The id is used both
// as the module's parameter id and as an index into kControlPorts, so the two numberings must
// agree. The value is the one a host would write to the port, before any conversion.
struct ControlChange {
  std::size_t block;
  std::uint32_t id;
  float value;
};

struct StereoOutput {
  std::vector<float> left, right;
};

// Repeats the pattern until the frames are used up and clips the last block to what remains. For
// {5000, 9000} over 96000 frames, six pairs make 84000, then come 5000 and a final 7000 instead of
// 9000. The pattern must not be empty and needs a non-zero entry, or the loop could not advance.
std::vector<std::uint32_t> Blocks(const std::vector<std::uint32_t>& pattern, std::size_t frames) {
  std::vector<std::uint32_t> blocks;
  for (std::size_t done = 0, i = 0; done < frames; ++i) {
    const auto count = static_cast<std::uint32_t>(
        std::min<std::size_t>(pattern[i % pattern.size()], frames - done));
    blocks.push_back(count);
    done += count;
  }
  return blocks;
}

// The module's stereo mode through its exports, one call per block.
StereoOutput Direct(const StereoSignal& s, Sidechain sidechain,
                    const std::vector<std::uint32_t>& blocks,
                    const std::vector<ControlChange>& changes) {
  IZVKTechWrapper* module = ZVKCreateTechInstance();
  module->Initialize(kRate, 2, 1, true);
  // As the plugin's activation does: every control set, the defaults too.
  for (const zvk_plugins::ControlPort& port : kControlPorts) {
    module->SetParameter(port.id, port.defaultValue);
  }
  // Both outputs get their full size up front because the module writes through raw pointers at an
  // offset into them.
  StereoOutput out{std::vector<float>(s.left.size()), std::vector<float>(s.left.size())};
  std::size_t first = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    for (const ControlChange& change : changes) {
      if (change.block == b) {
        // ControlValue is applied here because the module is set directly; ThroughPlugin writes
        // the unconverted value to the port and leaves the conversion to the plugin.
        module->SetParameter(change.id,
                             zvk_plugins::ControlValue(kControlPorts[change.id], change.value));
      }
    }
    // A reference pointer left null stands for a missing sidechain channel: both for None, only
    // the second for Mono.
    ZVKStereoBuffers buffers{{s.left.data() + first, s.right.data() + first},
                             {nullptr, nullptr},
                             {out.left.data() + first, out.right.data() + first}};
    if (sidechain != Sidechain::None) buffers.reference[0] = s.referenceLeft.data() + first;
    if (sidechain == Sidechain::Stereo) buffers.reference[1] = s.referenceRight.data() + first;
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot be used in
    // a function that returns the output.
    EXPECT_TRUE(ZVKProcessStereo(module, buffers, blocks[b]));
    first += blocks[b];
  }
  ZVKDestroyTechInstance(module);
  return out;
}

// The plugin as a host runs it: ports connected to the host's buffers (a
// sidechain port left unconnected where the host has no such channel).
StereoOutput ThroughPlugin(const StereoSignal& s, Sidechain sidechain,
                           const std::vector<std::uint32_t>& blocks,
                           const std::vector<ControlChange>& changes) {
  const LV2_Descriptor& d = *lv2_descriptor(kStereoIndex);
  LV2_Handle handle = d.instantiate(&d, kRate, "", nullptr);
  EXPECT_NE(handle, nullptr);
  // The ports keep the addresses of these elements, so the vector is sized once and must neither
  // grow nor go away before cleanup.
  std::vector<float> controls(kControlCount);
  for (std::uint32_t i = 0; i < kControlCount; ++i) {
    controls[i] = static_cast<float>(kControlPorts[i].defaultValue);
    d.connect_port(handle, kStereoPlugin.firstControlPort + i, &controls[i]);
  }
  // The same buffers serve every run, so they must hold the longest block. The block list must not
  // be empty, as the end iterator would be dereferenced.
  const std::uint32_t longest = *std::max_element(blocks.begin(), blocks.end());
  std::vector<float> in[4], outLeft(longest), outRight(longest);
  for (auto& buffer : in) buffer.resize(longest);
  if (sidechain != Sidechain::None)
    d.connect_port(handle, kStereoPlugin.referencePort, in[0].data());
  if (sidechain == Sidechain::Stereo) {
    d.connect_port(handle, kStereoPlugin.secondReferencePort, in[1].data());
  }
  d.connect_port(handle, kStereoPlugin.primaryPort, in[2].data());
  d.connect_port(handle, kStereoPlugin.secondPrimaryPort, in[3].data());
  d.connect_port(handle, kStereoPlugin.outputPort, outLeft.data());
  d.connect_port(handle, kStereoPlugin.secondOutputPort, outRight.data());
  d.activate(handle);
  StereoOutput out;
  std::size_t first = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    for (const ControlChange& change : changes) {
      // Writing to the connected float is all a host does to move a control; the plugin can only
      // notice it in the next run.
      if (change.block == b) controls[change.id] = change.value;
    }
    const std::uint32_t n = blocks[b];
    // Reference buffers are filled even when their ports are unconnected, which keeps the loop the
    // same for all three sidechain cases.
    std::copy_n(s.referenceLeft.begin() + first, n, in[0].begin());
    std::copy_n(s.referenceRight.begin() + first, n, in[1].begin());
    std::copy_n(s.left.begin() + first, n, in[2].begin());
    std::copy_n(s.right.begin() + first, n, in[3].begin());
    d.run(handle, n);
    // Only the first n frames belong to this block; the rest of the buffer may still hold the
    // output of an earlier, longer one.
    out.left.insert(out.left.end(), outLeft.begin(), outLeft.begin() + n);
    out.right.insert(out.right.end(), outRight.begin(), outRight.begin() + n);
    first += n;
  }
  d.cleanup(handle);
  return out;
}

// Stricter than comparing floats: 0.0 and -0.0 count as different, while NaNs with identical bits
// count as equal. Sizes are checked first so that memcmp stays inside both vectors.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(StereoPlugin, EqualsTheModulesStereoModeForEverySidechainAndBlockPattern) {
  const StereoSignal signal(kRate * 2);
  // Change positions count blocks, not frames. With {256, 100}, block 3 starts at frame 612, block
  // 40 at 7120 and block 200 at 35600, all well inside the 96000 frames.
  const struct {
    const char* name;
    std::vector<std::uint32_t> pattern;
    std::vector<ControlChange> changes;
  } cases[] = {
      {"one frame per run", {1}, {{0, ParamSensitivityPercent, 55}}},
      {"varying lengths", {7, 64, 65, 333, 1, 480}, {}},
      {"longer than one module call", {5000, 9000}, {{0, ParamCeilingPercent, 70}}},
      {"controls changed between blocks",
       {256, 100},
       {{3, ParamReferenceGainDb, 30}, {40, ParamExtraBandEnable, 1}, {200, ParamEngineEnable, 0}}},
  };
  for (const Sidechain sidechain : {Sidechain::Stereo, Sidechain::Mono, Sidechain::None}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", sidechain " +
                   (sidechain == Sidechain::Stereo ? "stereo"
                    : sidechain == Sidechain::Mono ? "mono"
                                                   : "none"));
      // Both paths get one and the same block list, so each control change falls on the same frame
      // in both.
      const std::vector<std::uint32_t> blocks = Blocks(c.pattern, signal.left.size());
      const StereoOutput expected = Direct(signal, sidechain, blocks, c.changes);
      const StereoOutput got = ThroughPlugin(signal, sidechain, blocks, c.changes);
      EXPECT_TRUE(SameBits(expected.left, got.left));
      EXPECT_TRUE(SameBits(expected.right, got.right));
    }
  }
}

// Equal main channels: each output is what the mono-channel plugins give,
// the sidechain plugin with the sidechain's left channel, the mono plugin
// without one.
TEST(StereoPlugin, EqualMainChannelsGiveTheMonoChannelPlugins) {
  StereoSignal signal(kRate);
  // Only the main channels are made equal. The right reference still differs, but neither
  // sidechain case below connects it.
  signal.right = signal.left;
  // 48000 frames divide into exactly 100 blocks of 480. The loop below relies on this, since it
  // copies 480 frames each time without clipping.
  const std::vector<std::uint32_t> blocks = Blocks({480}, signal.left.size());
  const std::vector<ControlChange> raised = {{0, ParamReferenceGainDb, 36}};
  for (const Sidechain sidechain : {Sidechain::Mono, Sidechain::None}) {
    const bool withReference = sidechain == Sidechain::Mono;
    const zvk_plugins::PluginInfo& plugin =
        withReference ? zvk_plugins::kSidechainPlugin : zvk_plugins::kMonoPlugin;
    const LV2_Descriptor& d = *lv2_descriptor(withReference ? 0 : 1);
    LV2_Handle handle = d.instantiate(&d, kRate, "", nullptr);
    ASSERT_NE(handle, nullptr);
    std::vector<float> controls(kControlCount);
    for (std::uint32_t i = 0; i < kControlCount; ++i) {
      controls[i] = static_cast<float>(kControlPorts[i].defaultValue);
      d.connect_port(handle, plugin.firstControlPort + i, &controls[i]);
    }
    // Set before activation here, whereas ThroughPlugin activates with the defaults and raises the
    // gain just before block 0. The bit-exact comparison thus also requires both orders to give
    // the same output.
    controls[ParamReferenceGainDb] = 36;
    std::vector<float> reference(480), primary(480), output(480), expected;
    if (withReference) d.connect_port(handle, plugin.referencePort, reference.data());
    d.connect_port(handle, plugin.primaryPort, primary.data());
    d.connect_port(handle, plugin.outputPort, output.data());
    d.activate(handle);
    for (std::size_t first = 0; first < signal.left.size(); first += 480) {
      std::copy_n(signal.referenceLeft.begin() + first, 480, reference.begin());
      std::copy_n(signal.left.begin() + first, 480, primary.begin());
      d.run(handle, 480);
      expected.insert(expected.end(), output.begin(), output.end());
    }
    d.cleanup(handle);
    const StereoOutput got = ThroughPlugin(signal, sidechain, blocks, raised);
    EXPECT_TRUE(SameBits(expected, got.left)) << (withReference ? "sidechain" : "mono");
    EXPECT_TRUE(SameBits(expected, got.right)) << (withReference ? "sidechain" : "mono");
  }
}

TEST(StereoPlugin, RunAllocatesNothingAtAnyBlockLength) {
  const StereoSignal signal(10000);
  const LV2_Descriptor& d = *lv2_descriptor(kStereoIndex);
  EXPECT_STREQ(d.URI, kStereoPlugin.uri.data());
  // The stereo plugin must be the last in the bundle; null is how LV2 tells a host that there are
  // no more descriptors.
  EXPECT_EQ(lv2_descriptor(kStereoIndex + 1), nullptr);
  LV2_Handle handle = d.instantiate(&d, kRate, "", nullptr);
  ASSERT_NE(handle, nullptr);
  // Buffers are allocated before counting starts and fit the longest run, 10000 frames, so the
  // signal can be connected without copying.
  std::vector<float> controls(kControlCount), outLeft(10000), outRight(10000);
  for (std::uint32_t i = 0; i < kControlCount; ++i) {
    controls[i] = static_cast<float>(kControlPorts[i].defaultValue);
    d.connect_port(handle, kStereoPlugin.firstControlPort + i, &controls[i]);
  }
  d.connect_port(handle, kStereoPlugin.referencePort,
                 const_cast<float*>(signal.referenceLeft.data()));
  d.connect_port(handle, kStereoPlugin.secondReferencePort,
                 const_cast<float*>(signal.referenceRight.data()));
  d.connect_port(handle, kStereoPlugin.primaryPort, const_cast<float*>(signal.left.data()));
  d.connect_port(handle, kStereoPlugin.secondPrimaryPort, const_cast<float*>(signal.right.data()));
  d.connect_port(handle, kStereoPlugin.outputPort, outLeft.data());
  d.connect_port(handle, kStereoPlugin.secondOutputPort, outRight.data());
  d.activate(handle);
  // Taken after activation, so that memory obtained during set-up stays out of the difference.
  const long before = zvk_test::AllocationCount();
  std::uint32_t b = 0;
  // Lengths sit on both sides of 64 and 4096. Each run starts again at frame 0 of the same
  // buffers, and the last one covers them completely.
  for (const std::uint32_t n :
       {1u, 2u, 63u, 64u, 65u, 100u, 480u, 1024u, 4095u, 4096u, 4097u, 10000u}) {
    // The control moves before every run, 7, 14 and so on up to 84, so handling a changed control
    // is held to the same no-allocation rule.
    controls[ParamSensitivityPercent] = static_cast<float>(++b * 7 % 100);
    d.run(handle, n);
  }
  EXPECT_EQ(zvk_test::AllocationCount() - before, 0);
  // Checked after the count has been compared, so nothing the assertions allocate can affect it.
  for (std::size_t k = 0; k < outLeft.size(); ++k) {
    ASSERT_TRUE(std::isfinite(outLeft[k]) && std::isfinite(outRight[k])) << k;
  }
  d.cleanup(handle);
}

}  // namespace
