// The two plugin formats in-process: each plugin's output against the
// module driven directly through its exports with the same Process calls,
// host buffers shared between ports, control changes between blocks,
// re-activation, rates the engine does not have, and the absence of any
// allocation in run(), counted through tests/support/counting_allocator,
// which sees every allocation of the module.
#include <gtest/gtest.h>
#include <ladspa.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "host/parameter_table.h"
#include "interface/exports.h"
#include "plugins/ladspa_ports.h"
#include "plugins/plugin_variant.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/test_signal.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);
extern "C" const LADSPA_Descriptor* ladspa_descriptor(unsigned long index);

namespace {

using zvk_plugins::kControlCount;
using zvk_plugins::kControlPorts;
using zvk_plugins::kMonoPlugin;
using zvk_plugins::kSidechainPlugin;
using zvk_plugins::PluginInfo;

constexpr std::uint32_t kRate = 48000;

// A reference of noise bursts and a primary of a wobbling tone, long enough
// for many analyses and gain-state changes.
struct Signal {
  std::vector<float> reference, primary;
  explicit Signal(std::size_t frames) {
    // The seed is fixed, so two Signals of the same length are equal and separate runs can be
    // compared bit for bit.
    zvk_test::TestSignal made = zvk_test::MakeTestSignal(
        frames, {.seed = 99, .rate = kRate, .toneHz = 220.0, .wobbleHz = 4.0});
    reference = std::move(made.reference);
    primary = std::move(made.primary);
  }
};

// A control change applied before the block with index `block`.
struct ControlChange {
  std::size_t block;
  std::uint32_t id;
  float value;
};

// The block lengths a host calls run() with, repeated until `frames`.
std::vector<std::uint32_t> Blocks(const std::vector<std::uint32_t>& pattern, std::size_t frames) {
  // The pattern needs a non-zero length, or the loop would not end. {5000, 9000} over 144000
  // frames gives twenty full blocks and a last one cut to 4000.
  std::vector<std::uint32_t> blocks;
  for (std::size_t done = 0, i = 0; done < frames; ++i) {
    const std::uint32_t count = static_cast<std::uint32_t>(
        std::min<std::size_t>(pattern[i % pattern.size()], frames - done));
    blocks.push_back(count);
    done += count;
  }
  return blocks;
}

// The module through its exports, one Process call per block, as
// zvk-process drives it with every control set to its default first (as
// the plugins set them on activation).
std::vector<float> DirectOutput(const PluginInfo& plugin, const Signal& signal,
                                const std::vector<std::uint32_t>& blocks,
                                const std::vector<ControlChange>& changes,
                                std::uint32_t rate = kRate) {
  IZVKTechWrapper* module = ZVKCreateTechInstance();
  const std::uint32_t channels = plugin.channels;
  module->Initialize(rate, channels, 1, true);
  for (const zvk_plugins::ControlPort& port : kControlPorts) {
    module->SetParameter(port.id, port.defaultValue);
  }
  std::vector<float> out;
  std::size_t first = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    for (const ControlChange& change : changes) {
      if (change.block == b) {
        // The raw host value goes through ControlValue, so that the module gets the integer a
        // plugin is expected to derive from the same port value. Indexing by id needs
        // kControlPorts to be in id order, as does RunPlugin. Several changes for one block are
        // applied in list order.
        module->SetParameter(change.id,
                             zvk_plugins::ControlValue(kControlPorts[change.id], change.value));
      }
    }
    const std::uint32_t n = blocks[b];
    std::vector<float> input(n * channels), output(n * channels);
    for (std::uint32_t k = 0; k < n; ++k) {
      if (channels == 2) {
        input[2 * k] = signal.reference[first + k];
        input[2 * k + 1] = signal.primary[first + k];
      } else {
        input[k] = signal.primary[first + k];
      }
    }
    module->Process(input.data(), n, output.data());
    // A plugin has a single output port, so only channel 0 of the interleaved result is kept for
    // the comparison.
    for (std::uint32_t k = 0; k < n; ++k) out.push_back(output[k * channels]);
    first += n;
  }
  ZVKDestroyTechInstance(module);
  return out;
}

// Which host buffer the output port shares, if any.
enum class Sharing { None, OutputIsPrimary, OutputIsReference };

// A minimal LV2 host with a logging feature that records what it is told.
struct Lv2Host;
// Declared ahead of its body because the three refer to each other in a ring: PrintLog calls
// AppendLog, AppendLog needs the complete Lv2Host, and Lv2Host stores the address of PrintLog.
int AppendLog(LV2_Log_Handle handle, const char* format, va_list args);
int PrintLog(LV2_Log_Handle handle, LV2_URID, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = AppendLog(handle, format, args);
  va_end(args);
  return n;
}
int VPrintLog(LV2_Log_Handle handle, LV2_URID, const char* format, va_list args) {
  return AppendLog(handle, format, args);
}

// The members point at each other and at the host itself, so a host must not be copied or moved,
// and it has to outlive the plugin instance that was given its features. The feature array ends
// with a null pointer, which is how LV2 marks the end of the list.
struct Lv2Host {
  std::map<std::string, LV2_URID> uris;
  std::string log;
  LV2_URID_Map map{this, [](LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID {
                     auto& uris = static_cast<Lv2Host*>(handle)->uris;
                     // Ids start at 1 because LV2 reserves 0 for a failed mapping. The first URI
                     // gets 1 and the next new one 2; emplace leaves a known URI alone, so asking
                     // again returns the id it already has.
                     return uris.emplace(uri, static_cast<LV2_URID>(uris.size() + 1)).first->second;
                   }};
  LV2_Log_Log logger{this, PrintLog, VPrintLog};
  LV2_Feature mapFeature{LV2_URID__map, &map};
  LV2_Feature logFeature{LV2_LOG__log, &logger};
  const LV2_Feature* features[3] = {&mapFeature, &logFeature, nullptr};
};

int AppendLog(LV2_Log_Handle handle, const char* format, va_list args) {
  // A message longer than 511 characters is cut in the log, while the return value is still the
  // full length that vsnprintf reports. Messages are appended without a separator.
  char text[512];
  const int n = std::vsnprintf(text, sizeof text, format, args);
  static_cast<Lv2Host*>(handle)->log += text;
  return n;
}

// The plugin is recognised by its address, so callers must pass kSidechainPlugin itself: a copy of
// it would select index 1, the mono plugin. PluginPorts checks that the LV2 indices are in this
// order.
const LV2_Descriptor& Lv2Descriptor(const PluginInfo& plugin) {
  return *lv2_descriptor(&plugin == &kSidechainPlugin ? 0 : 1);
}
const LADSPA_Descriptor& LadspaDescriptor(const PluginInfo& plugin) {
  return *ladspa_descriptor(&plugin == &kSidechainPlugin ? 0 : 1);
}

// Runs one plugin of either format over the signal: instantiate, connect,
// activate, then run() per block with the control changes before their
// blocks. The port buffers are the host's and may be shared.
template <typename Descriptor, typename Handle>
std::vector<float> RunPlugin(const Descriptor& d, Handle handle, const PluginInfo& plugin,
                             const Signal& signal, const std::vector<std::uint32_t>& blocks,
                             const std::vector<ControlChange>& changes, Sharing sharing) {
  // Sized once and never grown, because the ports keep the addresses of its elements for the whole
  // run.
  std::vector<float> controls(kControlCount);
  for (std::uint32_t i = 0; i < kControlCount; ++i) {
    controls[i] = static_cast<float>(kControlPorts[i].defaultValue);
    d.connect_port(handle, plugin.firstControlPort + i, &controls[i]);
  }
  // Ports are connected once and every block reuses the same buffers, so they must hold the
  // longest block. The block list must not be empty, as the maximum is dereferenced.
  const std::uint32_t longest = *std::max_element(blocks.begin(), blocks.end());
  std::vector<float> reference(longest), primary(longest), output(longest);
  // Sharing is made by connecting the output port to the memory of an input port, so the plugin
  // overwrites its own input while it runs.
  float* outputBuffer = sharing == Sharing::OutputIsPrimary     ? primary.data()
                        : sharing == Sharing::OutputIsReference ? reference.data()
                                                                : output.data();
  if (plugin.referencePort != zvk_plugins::kNoPort) {
    d.connect_port(handle, plugin.referencePort, reference.data());
  }
  d.connect_port(handle, plugin.primaryPort, primary.data());
  d.connect_port(handle, plugin.outputPort, outputBuffer);
  d.activate(handle);

  std::vector<float> out;
  std::size_t first = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    for (const ControlChange& change : changes) {
      // Writing to the connected float is all a host does to move a control. The value stays until
      // another change replaces it.
      if (change.block == b) controls[change.id] = change.value;
    }
    const std::uint32_t n = blocks[b];
    // Both inputs are filled again before each run, since a shared output has overwritten one of
    // them. For the same reason the result is copied out straight after run(), before the next
    // block's input replaces it.
    std::copy_n(signal.reference.begin() + first, n, reference.begin());
    std::copy_n(signal.primary.begin() + first, n, primary.begin());
    d.run(handle, n);
    out.insert(out.end(), outputBuffer, outputBuffer + n);
    first += n;
  }
  return out;
}

std::vector<float> RunLv2(const PluginInfo& plugin, const Signal& signal,
                          const std::vector<std::uint32_t>& blocks,
                          const std::vector<ControlChange>& changes,
                          Sharing sharing = Sharing::None, double rate = kRate) {
  Lv2Host host;
  const LV2_Descriptor& d = Lv2Descriptor(plugin);
  LV2_Handle handle = d.instantiate(&d, rate, "", host.features);
  // A fatal ASSERT is only possible in a function that returns void, so the helpers that return
  // samples use EXPECT.
  EXPECT_NE(handle, nullptr);
  std::vector<float> out = RunPlugin(d, handle, plugin, signal, blocks, changes, sharing);
  d.cleanup(handle);
  return out;
}

std::vector<float> RunLadspa(const PluginInfo& plugin, const Signal& signal,
                             const std::vector<std::uint32_t>& blocks,
                             const std::vector<ControlChange>& changes) {
  const LADSPA_Descriptor& d = LadspaDescriptor(plugin);
  LADSPA_Handle handle = d.instantiate(&d, kRate);
  EXPECT_NE(handle, nullptr);
  std::vector<float> out = RunPlugin(d, handle, plugin, signal, blocks, changes, Sharing::None);
  d.cleanup(handle);
  return out;
}

// Bit for bit, with the first differing frame in the message.
void ExpectSameSamples(const std::vector<float>& actual, const std::vector<float>& expected) {
  // Equal sizes are required first, so that the loop cannot index past the end of expected. A
  // failed ASSERT leaves this function only; the calling test goes on with its next case.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t k = 0; k < actual.size(); ++k) {
    // Bytes are compared instead of values: 0.0 and -0.0 count as different, and two NaNs with the
    // same bits count as equal.
    ASSERT_EQ(std::memcmp(&actual[k], &expected[k], sizeof(float)), 0)
        << "frame " << k << ": " << actual[k] << " against " << expected[k];
  }
}

struct BlockCase {
  const char* name;
  std::vector<std::uint32_t> pattern;
  std::vector<ControlChange> changes;
};

const std::vector<BlockCase>& BlockCases() {
  // A change names a run() call and not a frame. With the pattern {256, 100}, block 40 starts at
  // frame 7120 and block 200 at frame 35600, so all five changes fall well within the 144000
  // frames of the test.
  static const std::vector<BlockCase> cases = {
      {"one frame per run", {1}, {{0, ParamSensitivityPercent, 55}}},
      {"varying lengths", {7, 64, 65, 333, 1, 480}, {}},
      {"longer than one module call", {5000, 9000}, {{0, ParamCeilingPercent, 70}}},
      {"controls changed between blocks",
       {256, 100},
       {{3, ParamSensitivityPercent, 30},
        {40, ParamExtraBandEnable, 1},
        {90, ParamReferenceGainDb, 30},
        {150, ParamReferenceGainDb, -6},
        {200, ParamEngineEnable, 0}}},
  };
  return cases;
}

TEST(PluginOutput, EqualsTheModuleDrivenDirectlyForEveryBlockPattern) {
  const Signal signal(48000 * 3);
  for (const PluginInfo* plugin : {&kSidechainPlugin, &kMonoPlugin}) {
    for (const BlockCase& c : BlockCases()) {
      SCOPED_TRACE(std::string(plugin->label) + ": " + c.name);
      const std::vector<std::uint32_t> blocks = Blocks(c.pattern, signal.primary.size());
      // One direct run serves as the expectation for both formats, so passing also means that LV2
      // and LADSPA agree with each other.
      const std::vector<float> expected = DirectOutput(*plugin, signal, blocks, c.changes);
      ExpectSameSamples(RunLv2(*plugin, signal, blocks, c.changes), expected);
      ExpectSameSamples(RunLadspa(*plugin, signal, blocks, c.changes), expected);
    }
  }
}

TEST(PluginOutput, TheReferenceSteersTheSidechainPlugin) {
  Signal steered(48000 * 2);
  // Copied from the first signal so that the primaries are identical and only the reference can
  // cause a difference in the output.
  Signal silent = steered;
  std::fill(silent.reference.begin(), silent.reference.end(), 0.0f);
  const std::vector<std::uint32_t> blocks = Blocks({480}, steered.primary.size());
  // The noise reference is weak for the detector until raised.
  const std::vector<ControlChange> raised = {{0, ParamReferenceGainDb, 36}};
  const std::vector<float> a = RunLv2(kSidechainPlugin, steered, blocks, raised);
  const std::vector<float> b = RunLv2(kSidechainPlugin, silent, blocks, raised);
  double difference = 0.0, energy = 0.0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    difference += (a[k] - b[k]) * (a[k] - b[k]);
    energy += b[k] * b[k];
  }
  // The outputs must differ by more than 1 percent of the energy of the run with the silent
  // reference, so a mere rounding difference would not pass as steering.
  EXPECT_GT(difference, 0.01 * energy);
  // The mono plugin is the sidechain plugin with a silent reference.
  ExpectSameSamples(RunLv2(kMonoPlugin, silent, blocks, raised), b);
}

TEST(PluginOutput, AnOutputSharingAnInputBufferChangesNothing) {
  const Signal signal(48000);
  const std::vector<std::uint32_t> blocks = Blocks({333, 64}, signal.primary.size());
  struct Case {
    const PluginInfo* plugin;
    Sharing sharing;
  };
  // The mono plugin appears only with its primary shared, as it has no reference port whose buffer
  // the output could take over.
  for (const Case& c : {Case{&kSidechainPlugin, Sharing::OutputIsPrimary},
                        Case{&kSidechainPlugin, Sharing::OutputIsReference},
                        Case{&kMonoPlugin, Sharing::OutputIsPrimary}}) {
    SCOPED_TRACE(std::string(c.plugin->label) +
                 (c.sharing == Sharing::OutputIsPrimary ? " primary" : " reference"));
    ExpectSameSamples(RunLv2(*c.plugin, signal, blocks, {}, c.sharing),
                      RunLv2(*c.plugin, signal, blocks, {}, Sharing::None));
  }
}

TEST(PluginRun, AllocatesNothingAtAnyBlockLength) {
  const Signal signal(48000 * 2);
  const std::vector<std::uint32_t> blocks = Blocks(
      {1, 2, 63, 64, 65, 100, 480, 1024, 4095, 4096, 4097, 8192, 10000}, signal.primary.size());
  // run() alone, with controls moving between the blocks.
  for (const PluginInfo* plugin : {&kSidechainPlugin, &kMonoPlugin}) {
    SCOPED_TRACE(plugin->label);
    const LV2_Descriptor& d = Lv2Descriptor(*plugin);
    Lv2Host host;
    LV2_Handle handle = d.instantiate(&d, kRate, "", host.features);
    ASSERT_NE(handle, nullptr);
    // 10000 is the longest block in the pattern, so the buffers fit every run. The inputs are not
    // refilled: each run processes the first frames of the same buffers, which keeps the measured
    // loop free of work by the test.
    std::vector<float> controls(kControlCount), reference(10000), output(10000);
    std::vector<float> primary(signal.primary.begin(), signal.primary.begin() + 10000);
    for (std::uint32_t i = 0; i < kControlCount; ++i) {
      controls[i] = static_cast<float>(kControlPorts[i].defaultValue);
      d.connect_port(handle, plugin->firstControlPort + i, &controls[i]);
    }
    std::copy_n(signal.reference.begin(), 10000, reference.begin());
    if (plugin->referencePort != zvk_plugins::kNoPort)
      d.connect_port(handle, plugin->referencePort, reference.data());
    d.connect_port(handle, plugin->primaryPort, primary.data());
    d.connect_port(handle, plugin->outputPort, output.data());
    d.activate(handle);
    // Counting starts after activate(), so allocations made while the instance is set up are not
    // held against run(). The block list and all buffers exist by now, and the loop itself only
    // writes floats.
    const long before = zvk_test::AllocationCount();
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      // The pattern gives 39 blocks here, so both controls step from 0 to 38 and every run after
      // the first meets changed values. The moduli would keep them below 100 and 48 if the signal
      // were made longer.
      controls[ParamSensitivityPercent] = static_cast<float>(b % 100);
      controls[ParamReferenceGainDb] = static_cast<float>(b % 48);
      d.run(handle, blocks[b]);
    }
    EXPECT_EQ(zvk_test::AllocationCount() - before, 0);
    for (float sample : output) ASSERT_TRUE(std::isfinite(sample));
    d.cleanup(handle);
  }
}

TEST(PluginInstantiate, AnAllocationFailureGivesNoInstanceAndNoException) {
  for (const PluginInfo* plugin : {&kSidechainPlugin, &kMonoPlugin}) {
    SCOPED_TRACE(plugin->label);
    int failures = 0;
    // Each round makes a later allocation fail, until instantiate needs fewer than k + 1 and
    // succeeds. If it made five allocations, k = 0 to 4 would each have to give null and k = 5 an
    // instance, leaving failures at 5.
    for (long k = 0;; ++k) {
      // A new host per round gives each attempt the same starting state, whatever the failed one
      // before it has mapped or logged.
      Lv2Host host;
      const LV2_Descriptor& d = Lv2Descriptor(*plugin);
      zvk_test::FailOperatorNewAfter(k);
      LV2_Handle handle = d.instantiate(&d, kRate, "", host.features);
      // Must be read before the next line disarms the failure, since it tells whether the failure
      // was used up inside instantiate. The disarming in turn comes before any expectation, so
      // that the test framework's own allocations cannot fail.
      const bool failedInside = zvk_test::NoOperatorNewFailureArmed();
      zvk_test::FailOperatorNewAfter(-1);
      if (handle != nullptr) {
        EXPECT_FALSE(failedInside) << "an instance despite the failure of allocation " << k;
        d.cleanup(handle);
        break;
      }
      EXPECT_TRUE(failedInside) << "no instance without any failure";
      ++failures;
      // Ends the loop when instantiate keeps returning null, which would otherwise go on for ever.
      ASSERT_LT(k, 1000);
    }
    // Without at least one forced failure the loop would have shown nothing about the error path.
    EXPECT_GT(failures, 0);
    const LADSPA_Descriptor& l = LadspaDescriptor(*plugin);
    // For LADSPA only the failure of the very first allocation is tried.
    zvk_test::FailOperatorNewAfter(0);
    EXPECT_EQ(l.instantiate(&l, kRate), nullptr);
    zvk_test::FailOperatorNewAfter(-1);
  }
}

TEST(PluginActivate, ReturnsToAFreshInstance) {
  const Signal signal(48000);
  const std::vector<std::uint32_t> blocks = Blocks({480}, signal.primary.size());
  for (const PluginInfo* plugin : {&kSidechainPlugin, &kMonoPlugin}) {
    SCOPED_TRACE(plugin->label);
    Lv2Host host;
    const LV2_Descriptor& d = Lv2Descriptor(*plugin);
    LV2_Handle handle = d.instantiate(&d, kRate, "", host.features);
    // A first life with a reference gain the instance keeps past Initialize.
    RunPlugin(d, handle, *plugin, signal, blocks, {{0, ParamReferenceGainDb, 40}}, Sharing::None);
    // The same handle is used again. RunPlugin connects every port anew, because the buffers of
    // the first run are gone, and the controls start from their defaults; whatever still differs
    // from a new instance must be state that activate() left behind.
    const std::vector<float> again =
        RunPlugin(d, handle, *plugin, signal, blocks, {}, Sharing::None);
    d.cleanup(handle);
    ExpectSameSamples(again, RunLv2(*plugin, signal, blocks, {}));
  }
}

TEST(PluginControls, OutOfRangeAndNotANumberActAsTheirClampAndDefault) {
  const Signal signal(48000);
  const std::vector<std::uint32_t> blocks = Blocks({480}, signal.primary.size());
  struct Case {
    std::uint32_t id;
    float given;
    float acts;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The switch and the gain convert differently: 0.3 on ParamExtraBandEnable acts as 1, where
  // rounding would give 0, while -2.4 dB becomes -2. Values beyond a port's range stop at its end,
  // such as 1e9 at 48, and NaN on the sensitivity gives its default of 78.
  for (const Case& c :
       {Case{ParamSensitivityPercent, 250.0f, 100.0f}, Case{ParamSensitivityPercent, nan, 78.0f},
        Case{ParamCeilingPercent, -7.0f, 0.0f}, Case{ParamExtraBandEnable, 0.3f, 1.0f},
        Case{ParamReferenceGainDb, 1e9f, 48.0f}, Case{ParamInputGainDb, -2.4f, -2.0f}}) {
    SCOPED_TRACE("id " + std::to_string(c.id) + " given " + std::to_string(c.given));
    ExpectSameSamples(RunLv2(kSidechainPlugin, signal, blocks, {{0, c.id, c.given}}),
                      RunLv2(kSidechainPlugin, signal, blocks, {{0, c.id, c.acts}}));
  }
  // A NaN default really is the module's default: the same as no change.
  ExpectSameSamples(RunLv2(kSidechainPlugin, signal, blocks, {{0, ParamCeilingPercent, nan}}),
                    DirectOutput(kSidechainPlugin, signal, blocks, {}));
}

TEST(PluginRate, AnotherRateRunsAtTheNearestEngineRateAndSaysSo) {
  const Signal signal(48000);
  const std::vector<std::uint32_t> blocks = Blocks({512}, signal.primary.size());
  struct Case {
    double rate;
    const char* logged;  // null: nothing to say
  };
  // Nearest is meant by distance in hertz: 12000 is 975 away from 11025 but 4000 away from 16000.
  // Rates above 48000, the highest one, all end up there.
  for (const Case& c :
       {Case{96000.0, "96000 Hz is not one of the engine's rates; it runs as at 48000 Hz"},
        Case{44100.0, nullptr}, Case{8000.0, nullptr}, Case{88200.0, "runs as at 48000 Hz"},
        Case{12000.0, "runs as at 11025 Hz"}}) {
    SCOPED_TRACE(c.rate);
    Lv2Host host;
    const LV2_Descriptor& d = Lv2Descriptor(kSidechainPlugin);
    LV2_Handle handle = d.instantiate(&d, c.rate, "", host.features);
    ASSERT_NE(handle, nullptr);
    d.cleanup(handle);
    if (c.logged == nullptr) {
      // A rate the engine has must leave the log empty, so an unneeded message fails as much as a
      // missing one.
      EXPECT_EQ(host.log, "");
    } else {
      EXPECT_NE(host.log.find(c.logged), std::string::npos) << host.log;
    }
    const std::uint32_t rate = static_cast<std::uint32_t>(c.rate);
    // The direct run gets the unmapped rate, for instance 96000, so this also requires the
    // module's own handling of such a rate to give the same samples as the plugin.
    ExpectSameSamples(RunLv2(kSidechainPlugin, signal, blocks, {}, Sharing::None, c.rate),
                      DirectOutput(kSidechainPlugin, signal, blocks, {}, rate));
  }
}

TEST(PluginPorts, SymbolsAndDefaultsAreThoseOfTheCommandLine) {
  for (const zvk_plugins::ControlPort& port : kControlPorts) {
    const zvk_host::ParameterInfo& parameter = zvk_host::kParameters[port.id];
    std::string symbol(parameter.name);
    // The command line separates words with hyphens, which LV2 does not allow in a port symbol, so
    // they are replaced before the comparison.
    std::replace(symbol.begin(), symbol.end(), '-', '_');
    EXPECT_EQ(port.symbol, symbol);
    EXPECT_EQ(port.defaultValue, parameter.defaultValue) << port.symbol;
    EXPECT_LE(port.minimum, port.defaultValue);
    EXPECT_GE(port.maximum, port.defaultValue);
  }
}

// What a LADSPA host computes as a port's default, from the header's rules.
float LadspaDefault(const LADSPA_PortRangeHint& hint) {
  const LADSPA_PortRangeHintDescriptor h = hint.HintDescriptor;
  const float low = hint.LowerBound, high = hint.UpperBound;
  // The default hint is one masked field of the descriptor, so at most one of these tests holds
  // and their order does not matter.
  if (LADSPA_IS_HINT_DEFAULT_MINIMUM(h)) return low;
  // Low, middle and high lie a quarter, a half and three quarters of the way between the bounds:
  // 25, 50 and 75 for a port from 0 to 100. This is the header's rule for ports without the
  // logarithmic hint.
  if (LADSPA_IS_HINT_DEFAULT_LOW(h)) return low * 0.75f + high * 0.25f;
  if (LADSPA_IS_HINT_DEFAULT_MIDDLE(h)) return low * 0.5f + high * 0.5f;
  if (LADSPA_IS_HINT_DEFAULT_HIGH(h)) return low * 0.25f + high * 0.75f;
  if (LADSPA_IS_HINT_DEFAULT_MAXIMUM(h)) return high;
  if (LADSPA_IS_HINT_DEFAULT_0(h)) return 0.0f;
  if (LADSPA_IS_HINT_DEFAULT_1(h)) return 1.0f;
  if (LADSPA_IS_HINT_DEFAULT_100(h)) return 100.0f;
  // NaN is unequal to everything, so a port without one of the defaults above fails the comparison
  // in the test below.
  return std::numeric_limits<float>::quiet_NaN();
}

TEST(PluginPorts, LadspaDescribesTheSamePortsWithTheModulesDefaults) {
  for (const PluginInfo* plugin : {&kSidechainPlugin, &kMonoPlugin}) {
    SCOPED_TRACE(plugin->label);
    const LADSPA_Descriptor& d = LadspaDescriptor(*plugin);
    EXPECT_EQ(std::string(d.Label), plugin->label);
    // Fatal, because the port numbers used below index arrays that hold PortCount entries.
    ASSERT_EQ(d.PortCount, zvk_plugins::PortCount(*plugin));
    EXPECT_TRUE(LADSPA_IS_HARD_RT_CAPABLE(d.Properties));
    EXPECT_TRUE(LADSPA_IS_PORT_OUTPUT(d.PortDescriptors[plugin->outputPort]));
    EXPECT_TRUE(LADSPA_IS_PORT_AUDIO(d.PortDescriptors[plugin->primaryPort]));
    EXPECT_STREQ(d.PortNames[plugin->primaryPort], "Primary");
    if (plugin->referencePort != zvk_plugins::kNoPort) {
      EXPECT_EQ(plugin->referencePort, 0u);
      EXPECT_STREQ(d.PortNames[plugin->referencePort], "Reference");
    }
    for (std::uint32_t i = 0; i < kControlCount; ++i) {
      const std::uint32_t port = plugin->firstControlPort + i;
      EXPECT_TRUE(LADSPA_IS_PORT_CONTROL(d.PortDescriptors[port]));
      EXPECT_EQ(LadspaDefault(d.PortRangeHints[port]),
                static_cast<float>(kControlPorts[i].defaultValue))
          << kControlPorts[i].symbol;
    }
  }
  // LADSPA ends its list after two plugins with null, while LV2 has the stereo plugin at index 2.
  EXPECT_EQ(ladspa_descriptor(2), nullptr);
  EXPECT_STREQ(lv2_descriptor(2)->URI, zvk_plugins::kStereoPlugin.uri.data());
  EXPECT_STREQ(lv2_descriptor(0)->URI, kSidechainPlugin.uri.data());
  EXPECT_STREQ(lv2_descriptor(1)->URI, kMonoPlugin.uri.data());
}

}  // namespace
