// The built .clap plugins loaded by path into a minimal host, with the checks
// a plugin validator makes: descriptor and ports, parameters against the
// table, value text both ways; output against the module itself (and, on
// Linux, against zvk-process --buffer N) at every engine rate and rates it
// lacks, at block lengths 1 to 16384; in-place buffers; no allocation in
// process; re-activation; state round trip and damaged states; a bounded
// parameter fuzz (ZVK_CLAP_FUZZ_SECONDS, default 10, split over both plugins).
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "plugins/daw/daw_parameters.h"
#include "tests/daw/clap_host.h"
#include "tests/daw/module_reference.h"
#include "tests/support/counting_allocator.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

using clap_test::ClapInstance;
using clap_test::ClapLibrary;
using clap_test::ParamChange;
using daw_test::Signal;
using zvk_daw::kDawParameters;

// The sidechain flag picks every expectation that differs between the two plugins: input port
// count, the word looked for in the name, the RunModule mode and the channel count of the WAV
// files.
struct PluginCase {
  const char* file;
  const char* id;
  bool sidechain;
};
// An entry's position is also its slot in libraries, so an added plugin needs that array enlarged
// to match. The fuzz test's time split also counts on two entries.
constexpr PluginCase kPlugins[] = {
    {"zvktech-sidechain.clap", "com.zvktech.leveller.sidechain", true},
    {"zvktech-mono.clap", "com.zvktech.leveller.mono", false},
};

// Yields the full path of a built plugin. On Windows it is derived from the running program's own
// location; elsewhere the build supplies the directory as the string macro ZVK_CLAP_DIR.
std::string PluginPath(const char* file) {
#if defined(_WIN32)
  // Beside this program, as the build copies them.
  wchar_t self[MAX_PATH];
  // A null module handle asks for the path of the running executable.
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::string path(self, self + length);
  // The + 1 keeps the trailing separator. With no separator at all, npos + 1 wraps to 0, the
  // prefix is empty and the bare file name is left.
  return path.substr(0, path.find_last_of("\\/") + 1) + file;
#else
  return std::string(ZVK_CLAP_DIR) + "/" + file;
#endif
}

// Loaded once per program, as a DAW keeps a plugin file loaded, and closed
// (entry deinit, then unload) before the program exits, as a DAW closes it.
std::unique_ptr<ClapLibrary> libraries[2];

class LibraryEnvironment : public ::testing::Environment {
 public:
  // GoogleTest calls this after the last test, while main is still running, so the unloading does
  // not depend on the order in which static objects are destroyed. Instances are locals of the
  // tests and are gone by then.
  void TearDown() override {
    for (auto& library : libraries) library.reset();
  }
};
// The initialiser registers the environment before main runs, and nothing reads the variable
// afterwards, hence maybe_unused. GoogleTest takes ownership of the object, so it must not be
// deleted here.
[[maybe_unused]] ::testing::Environment* const kLibraryEnvironment =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

// Loads the plugin file on first use and hands back the same library from then on. The reference
// must be to an element of kPlugins itself: a copied PluginCase would make the subtraction below
// meaningless.
const ClapLibrary& Library(const PluginCase& plugin) {
  // The distance from the start of kPlugins is the slot, so the sidechain plugin uses libraries[0]
  // and the mono one libraries[1].
  auto& library = libraries[&plugin - kPlugins];
  if (library == nullptr) {
    std::string error;
    library = ClapLibrary::Load(PluginPath(plugin.file), &error);
    if (library == nullptr) ADD_FAILURE() << error;
  }
  return *library;
}

// Creates an instance and activates it, ready for RunClap. The checks are EXPECT because
// GoogleTest's fatal ASSERT works only in functions returning void; a failed creation therefore
// still returns null to the caller. The default of 16384 frames equals the longest block used by
// the tests.
std::unique_ptr<ClapInstance> Active(const PluginCase& plugin, double rate,
                                     std::uint32_t maxFrames = 16384) {
  auto instance = ClapInstance::Create(Library(plugin));
  EXPECT_NE(instance, nullptr);
  if (instance != nullptr) {
    EXPECT_TRUE(instance->Activate(rate, maxFrames));
  }
  return instance;
}

// The host values that give `controls` (bypass is engine-enable turned over).
std::vector<ParamChange> ChangesFor(const zvk_daw::ControlValues& controls) {
  std::vector<ParamChange> changes;
  // A control's index in ControlValues is also its parameter id, which the descriptor table test
  // confirms by expecting info.id to equal i.
  for (std::uint32_t id = 0; id < controls.size(); ++id) {
    changes.push_back({id, zvk_daw::HostValue(id, controls[id])});
  }
  return changes;
}

// Feeds the signal to the plugin block by block and returns the whole output. The block lengths
// must not add up to more than the signal, since nothing here clips them. The instance is neither
// reset nor reactivated first, so its controls and any state from an earlier run carry over; the
// lifecycle tests depend on that.
std::vector<float> RunClap(ClapInstance& instance, const Signal& s,
                           const std::vector<std::uint32_t>& blocks,
                           const std::vector<ParamChange>& first = {}, bool inPlace = false) {
  // The input is copied because an in-place run overwrites it; the caller's signal stays intact
  // for the next comparison.
  std::vector<float> main = s.main, out(s.main.size());
  std::size_t at = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    // In place, input and output are the same address. Each block overwrites just its own input,
    // so later blocks still read the original signal.
    float* target = inPlace ? main.data() + at : out.data() + at;
    // The parameter changes go with the first block alone; later blocks carry no events, so the
    // plugin has to hold the values by itself.
    EXPECT_TRUE(instance.Process(main.data() + at, s.sidechain.data() + at, target, blocks[b],
                                 b == 0 ? first : std::vector<ParamChange>{}));
    at += blocks[b];
  }
  return inPlace ? main : out;
}

// Compares bit patterns rather than float values, so 0.0 and -0.0 count as different and identical
// NaNs count as equal. Callers that must rule out NaN check for finite samples separately. An
// ASSERT here leaves this helper at the first mismatch but does not stop the calling test.
void ExpectSameBits(const std::vector<float>& a, const std::vector<float>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(a[k]), std::bit_cast<std::uint32_t>(b[k]))
        << "frame " << k;
  }
}

// A set of controls changed from the defaults, in engine terms; ChangesFor turns it into host
// values before a plugin sees it.
zvk_daw::ControlValues SetByHand() {
  zvk_daw::ControlValues controls = zvk_daw::DefaultControlValues();
  controls[ParamSensitivityPercent] = 95;
  controls[ParamReferenceGainDb] = 30;  // past the engine's 24 dB
  controls[ParamExtraBandEnable] = 1;
  controls[ParamInputGainDb] = -3;
  controls[ParamMixOffsetPercent] = 20;
  return controls;
}

TEST(ClapDescriptor, IdentityPortsAndZeroLatency) {
  for (const PluginCase& plugin : kPlugins) {
    SCOPED_TRACE(plugin.file);
    const clap_plugin_factory_t* factory = Library(plugin).factory();
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->get_plugin_count(factory), 1u);
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
    EXPECT_STREQ(d->id, plugin.id);
    EXPECT_STREQ(d->vendor, "ZVK tech");
    EXPECT_NE(std::strstr(d->name, plugin.sidechain ? "sidechain" : "mono"), nullptr);
    // The feature list is ordered, and this expects the audio effect feature in first place.
    EXPECT_STREQ(d->features[0], CLAP_PLUGIN_FEATURE_AUDIO_EFFECT);

    auto instance = ClapInstance::Create(Library(plugin));
    ASSERT_NE(instance, nullptr);
    const clap_plugin_t* p = instance->plugin();
    const clap_plugin_audio_ports_t* ports = instance->ports();
    ASSERT_EQ(ports->count(p, true), plugin.sidechain ? 2u : 1u);
    ASSERT_EQ(ports->count(p, false), 1u);
    for (std::uint32_t i = 0; i < ports->count(p, true); ++i) {
      clap_audio_port_info_t info{};
      ASSERT_TRUE(ports->get(p, i, true, &info));
      EXPECT_EQ(info.channel_count, 1u);
      // The main input is the main port; the sidechain is not.
      EXPECT_EQ((info.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0, i == 0) << "input " << i;
    }
    clap_audio_port_info_t output{};
    ASSERT_TRUE(ports->get(p, 0, false, &output));
    EXPECT_EQ(output.channel_count, 1u);
    EXPECT_NE(output.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
    // No latency extension: a CLAP host takes that as zero frames.
    const auto* latency =
        static_cast<const clap_plugin_latency_t*>(p->get_extension(p, CLAP_EXT_LATENCY));
    // CLAP allows the latency query on an active plugin, so the instance is activated first. When
    // the extension is absent the left side is already true and no activation takes place.
    EXPECT_TRUE(latency == nullptr || (instance->Activate(48000, 512) && latency->get(p) == 0));
  }
}

TEST(ClapParams, TheTablesIdsRangesDefaultsAndTextBothWays) {
  for (const PluginCase& plugin : kPlugins) {
    SCOPED_TRACE(plugin.file);
    auto instance = ClapInstance::Create(Library(plugin));
    ASSERT_NE(instance, nullptr);
    const clap_plugin_t* p = instance->plugin();
    const clap_plugin_params_t* params = instance->params();
    // The count includes the output parameters, which the control loops elsewhere leave out by
    // stopping at kControlCount.
    ASSERT_EQ(params->count(p), zvk_daw::kParameterCount);
    for (std::uint32_t i = 0; i < zvk_daw::kParameterCount; ++i) {
      const zvk_daw::DawParameter& row = kDawParameters[i];
      SCOPED_TRACE(std::string(row.name));
      clap_param_info_t info{};
      ASSERT_TRUE(params->get_info(p, i, &info));
      EXPECT_EQ(info.id, i);
      // Converting to std::string makes this compare the characters; two char pointers would
      // compare addresses.
      EXPECT_EQ(info.name, std::string(row.name));
      EXPECT_EQ(info.min_value, row.minimum);
      EXPECT_EQ(info.max_value, row.maximum);
      EXPECT_EQ(info.default_value, row.defaultValue);
      // Read before any activation, so a new instance has to report its defaults from creation on.
      EXPECT_EQ(instance->Value(i), row.defaultValue);
      EXPECT_EQ((info.flags & CLAP_PARAM_IS_BYPASS) != 0, row.bypass);
      EXPECT_EQ((info.flags & CLAP_PARAM_IS_READONLY) != 0, row.output);
      EXPECT_EQ((info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0, !row.output);
      // Output parameters are checked up to here; the stepped flag and the text round trip are
      // asked of controls alone.
      if (row.output) continue;
      EXPECT_NE(info.flags & CLAP_PARAM_IS_STEPPED, 0u);
      // Stepped parameters take whole values in CLAP. Whole doubles of this size are exact, so
      // adding 1.0 reaches the maximum without drift and the round trip can be compared with plain
      // equality.
      for (double v = row.minimum; v <= row.maximum; v += 1.0) {
        char text[CLAP_NAME_SIZE];
        ASSERT_TRUE(params->value_to_text(p, i, v, text, sizeof(text)));
        // Preset so that a text_to_value which reports success without writing a result shows up
        // in the comparison.
        double back = -1000.0;
        ASSERT_TRUE(params->text_to_value(p, i, text, &back)) << text;
        EXPECT_EQ(back, v) << text;
      }
    }
  }
}

// Every engine rate, rates between and beyond them, block lengths from 1 to
// 16384 and irregular ones: the module's output, finite, and the same in place.
TEST(ClapOutput, TheModulesAtEveryRateAndBlockLength) {
  const std::uint32_t rates[] = {1000,  8000,  11025, 12000, 16000, 22050,  24000,
                                 32000, 44100, 48000, 88200, 96000, 192000, 768000};
  // The pattern is chosen by r % 4 and the controls by r % 2, so the first and third patterns run
  // with the defaults and the other two with SetByHand. For example 44100 has index 8 and gets the
  // first pattern with defaults, while 48000 has index 9 and gets blocks of 480 with SetByHand.
  // Inserting a rate shifts these pairings for all rates after it.
  const std::vector<std::vector<std::uint32_t>> patterns = {
      {1, 2, 3, 63, 64, 65, 127}, {480}, {4096, 16384, 1000}, {17, 911, 5, 2048, 333}};
  std::mt19937 random(5);
  for (const PluginCase& plugin : kPlugins) {
    for (std::size_t r = 0; r < std::size(rates); ++r) {
      const std::uint32_t rate = rates[r];
      SCOPED_TRACE(std::string(plugin.file) + " at " + std::to_string(rate));
      // Half a second, but at least 40000 frames: at 1000 Hz that is 40000 rather than 500, at
      // 768000 Hz it is 384000. The floor leaves room for one full pass of the longest pattern,
      // 4096 + 16384 + 1000 = 21480 frames.
      const Signal signal(std::max<std::uint32_t>(rate / 2, 40000), rate);
      const auto& pattern = patterns[r % patterns.size()];
      const auto blocks = daw_test::Blocks(pattern, signal.main.size());
      const zvk_daw::ControlValues controls = r % 2 ? SetByHand() : zvk_daw::DefaultControlValues();
      // The reference gets the same block boundaries as the plugin, so a mismatch cannot come from
      // the two being cut up differently.
      const std::vector<float> expected =
          daw_test::RunModule(plugin.sidechain, rate, controls, signal, blocks);
      auto instance = Active(plugin, rate);
      ASSERT_NE(instance, nullptr);
      const std::vector<float> out = RunClap(*instance, signal, blocks, ChangesFor(controls));
      // Checked before the bit comparison, which would accept a NaN produced by both sides alike.
      for (float sample : out) ASSERT_TRUE(std::isfinite(sample));
      ExpectSameBits(out, expected);
      // A second instance, because the first one already carries the state left by its run.
      auto inPlace = Active(plugin, rate);
      ExpectSameBits(RunClap(*inPlace, signal, blocks, ChangesFor(controls), true), expected);
    }
    // Random lengths at one rate.
    const Signal signal(96000, 44100);
    std::vector<std::uint32_t> pattern;
    // Lengths run from 1 to 5000. The seed is fixed and the generator is not restarted between
    // plugins, so the second plugin gets a different but repeatable sequence.
    for (int i = 0; i < 40; ++i) pattern.push_back(1 + random() % 5000);
    const auto blocks = daw_test::Blocks(pattern, signal.main.size());
    auto instance = Active(plugin, 44100);
    ExpectSameBits(RunClap(*instance, signal, blocks),
                   daw_test::RunModule(plugin.sidechain, 44100, zvk_daw::DefaultControlValues(),
                                       signal, blocks));
  }
}

#if defined(ZVK_PROCESS_PATH)
// A 32-bit float WAV file of interleaved channels, and back.
void WriteWav(const std::string& path, const std::vector<float>& samples, std::uint16_t channels,
              std::uint32_t rate) {
  std::ofstream file(path, std::ios::binary);
  const auto put32 = [&](std::uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
  const auto put16 = [&](std::uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t bytes = static_cast<std::uint32_t>(samples.size() * 4);
  file.write("RIFF", 4);
  // The RIFF size counts everything after its own field: 4 bytes of WAVE, 24 of the format chunk
  // and 8 of the data chunk's header make 36, plus the samples.
  put32(36 + bytes);
  file.write("WAVEfmt ", 8);
  put32(16);
  put16(3);  // IEEE float
  put16(channels);
  put32(rate);
  // Bytes per second; two channels at 48000 Hz give 48000 * 2 * 4 = 384000.
  put32(rate * channels * 4);
  put16(static_cast<std::uint16_t>(channels * 4));
  put16(32);
  file.write("data", 4);
  put32(bytes);
  file.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

// Walks the chunks until it finds the samples, so extra chunks written before them do no harm. A
// missing file, or a data chunk cut short, gives an empty vector, which the caller's size check
// reports.
std::vector<float> ReadWavData(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // The extra parentheses round the first iterator keep this from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Chunks begin after the 12 bytes of RIFF, size and WAVE, and each needs at least its 8-byte
  // header.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "data") == 0 && at + 8 + size <= bytes.size()) {
      std::vector<float> samples(size / 4);
      std::memcpy(samples.data(), bytes.data() + at + 8, size);
      return samples;
    }
    // Chunks are padded to an even length and the size field leaves the pad byte out: a chunk of 5
    // bytes moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return {};
}

TEST(ClapOutput, BitForBitAsZvkProcessWithItsBufferLength) {
  const std::uint32_t rate = 48000;
  const Signal signal(rate * 3, rate);
  // Names of this run's own: other builds' tests may run beside it.
  const std::string dir = ::testing::TempDir() + "clap_" + std::to_string(getpid()) + "_";
  struct Setting {
    const char* name;
    zvk_daw::ControlValues controls;
  };
  zvk_daw::ControlValues bypassed = zvk_daw::DefaultControlValues();
  // Engine-enable at 0 is what the host sees as bypass on; the bypass gain is set too, so that
  // path has a gain other than unity to reproduce.
  bypassed[ParamEngineEnable] = 0;
  bypassed[ParamBypassGainDb] = -6;
  const Setting settings[] = {
      {"defaults", zvk_daw::DefaultControlValues()}, {"set", SetByHand()}, {"bypassed", bypassed}};
  for (const PluginCase& plugin : kPlugins) {
    const std::uint16_t channels = plugin.sidechain ? 2 : 1;
    std::vector<float> interleaved;
    for (std::size_t k = 0; k < signal.main.size(); ++k) {
      // The sidechain comes first in each frame and the main signal last. Reading the result back
      // relies on this order.
      if (plugin.sidechain) interleaved.push_back(signal.sidechain[k]);
      interleaved.push_back(signal.main[k]);
    }
    const std::string in = dir + "in_" + std::to_string(channels) + ".wav";
    WriteWav(in, interleaved, channels, rate);
    for (const Setting& setting : settings) {
      // 480 divides the 144000 frames evenly, while 37 leaves 33 over and so ends on a short
      // block.
      for (std::uint32_t buffer : {480u, 37u}) {
        SCOPED_TRACE(std::string(plugin.file) + " " + setting.name + " --buffer " +
                     std::to_string(buffer));
        std::string command = std::string(ZVK_PROCESS_PATH) +
                              " -q --float --layout linked --buffer " + std::to_string(buffer);
        // The plugin sets every control, a default too; so does the command.
        for (std::uint32_t id = 0; id < setting.controls.size(); ++id) {
          command += " --set " + std::to_string(id) + "=" + std::to_string(setting.controls[id]);
        }
        const std::string out = dir + "out.wav";
        command += " " + in + " " + out;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::vector<float> processed = ReadWavData(out);
        // The command is expected to write as many channels as it read, which the indexing below
        // needs.
        ASSERT_EQ(processed.size(), interleaved.size());
        std::vector<float> expected(signal.main.size());
        // Takes the last channel of each frame: for two channels frame 3 is sample 2 * 3 + 1 = 7,
        // for one channel it is sample 3.
        for (std::size_t k = 0; k < expected.size(); ++k)
          expected[k] = processed[channels * k + channels - 1];

        auto instance = Active(plugin, rate);
        ASSERT_NE(instance, nullptr);
        ExpectSameBits(RunClap(*instance, signal, daw_test::Blocks({buffer}, signal.main.size()),
                               ChangesFor(setting.controls)),
                       expected);
        // The name is reused by the next setting, so removing the file keeps a run that writes
        // nothing from being compared with older output.
        std::remove(out.c_str());
      }
    }
    std::remove(in.c_str());
  }
}
#endif

TEST(ClapProcess, ProcessAndResetAllocateNothingAtAnyBlockLength) {
#if defined(_WIN32)
  GTEST_SKIP() << "the plugin DLL carries its own allocator, which this program cannot count";
#else
  const Signal signal(60000, 48000);
  const auto blocks =
      daw_test::Blocks({1, 2, 63, 64, 65, 480, 4095, 16384, 10000}, signal.main.size());
  for (const PluginCase& plugin : kPlugins) {
    SCOPED_TRACE(plugin.file);
    const long beforeCreate = zvk_test::AllocationCount();
    auto instance = Active(plugin, 48000);
    ASSERT_NE(instance, nullptr);
    // The counter sees the plugin's own allocations.
    ASSERT_GT(zvk_test::AllocationCount(), beforeCreate);
    // All buffers and change lists are built before the count is taken, since an allocation by the
    // test itself would be counted like one by the plugin.
    std::vector<float> main = signal.main, out(signal.main.size());
    // Controls moving between the blocks, some of them in place.
    std::vector<std::vector<ParamChange>> changes(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      // The values vary with the block number: at block 8 the sensitivity is 104 % 100 = 4 and the
      // reference gain 56 % 48 = 8. Bypass is on for block 5 alone, so the run covers switching it
      // both on and off.
      changes[b] = {{ParamSensitivityPercent, static_cast<double>(b * 13 % 100)},
                    {ParamReferenceGainDb, static_cast<double>(b * 7 % 48)},
                    {ParamEngineEnable, b == 5 ? 1.0 : 0.0}};
    }
    // From here to the final check the host's Process helper must not allocate either, as the
    // counter does not tell the two apart.
    const long before = zvk_test::AllocationCount();
    std::size_t at = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      // A reset in the middle of the run, so that its allocations fall inside the counted stretch.
      if (b == 4) instance->plugin()->reset(instance->plugin());
      // Blocks 0, 3, 6 and so on are processed in place, the others into a separate buffer.
      float* target = (b % 3 ? out.data() : main.data()) + at;
      instance->Process(main.data() + at, signal.sidechain.data() + at, target, blocks[b],
                        changes[b]);
      at += blocks[b];
    }
    EXPECT_EQ(zvk_test::AllocationCount() - before, 0);
  }
#endif
}

TEST(ClapLifecycle, ResetAndReactivationAtAnyRateStartFresh) {
  for (const PluginCase& plugin : kPlugins) {
    SCOPED_TRACE(plugin.file);
    const Signal signal(48000 * 2, 48000);
    const auto blocks = daw_test::Blocks({512}, signal.main.size());
    auto fresh = Active(plugin, 48000);
    const std::vector<float> expected = RunClap(*fresh, signal, blocks, ChangesFor(SetByHand()));
    auto used = Active(plugin, 48000);
    // The output is dropped; the run is there to leave the instance with history that a reset has
    // to clear.
    RunClap(*used, signal, blocks, ChangesFor(SetByHand()));
    // A reset while active, as a host makes on a jump in the timeline.
    used->plugin()->reset(used->plugin());
    // No changes are passed, here or in the runs below, so a match also shows that the parameter
    // values outlive the reset and each activation.
    ExpectSameBits(RunClap(*used, signal, blocks), expected);
    ASSERT_TRUE(used->Activate(48000, 4096));
    ExpectSameBits(RunClap(*used, signal, blocks), expected);
    // A detour through another rate, so that anything still sized or tuned for 22050 Hz would show
    // once the instance is back at 48000 Hz.
    ASSERT_TRUE(used->Activate(22050, 4096));
    RunClap(*used, signal, blocks);
    ASSERT_TRUE(used->Activate(48000, 4096));
    ExpectSameBits(RunClap(*used, signal, blocks), expected);
  }
}

TEST(ClapState, ARestoredInstanceContinuesAndDamagedStatesChangeNothing) {
  for (const PluginCase& plugin : kPlugins) {
    SCOPED_TRACE(plugin.file);
    const Signal signal(48000 * 2, 48000);
    const auto blocks = daw_test::Blocks({256, 100}, signal.main.size());
    auto saved = Active(plugin, 48000);
    RunClap(*saved, signal, blocks, ChangesFor(SetByHand()));
    const std::string state = saved->SaveState();
    ASSERT_FALSE(state.empty());

    auto byHand = Active(plugin, 48000);
    const std::vector<float> expected = RunClap(*byHand, signal, blocks, ChangesFor(SetByHand()));
    auto restored = ClapInstance::Create(Library(plugin));
    // The state is loaded before activation, so the loaded values also have to survive Activate.
    ASSERT_TRUE(restored->LoadState(state));
    ASSERT_TRUE(restored->Activate(48000, 16384));
    for (std::uint32_t id = 0; id < zvk_daw::kControlCount; ++id) {
      EXPECT_EQ(restored->Value(id), zvk_daw::HostValue(id, SetByHand()[id])) << id;
    }
    // Run without changes, so the settings can have come from the loaded state alone.
    ExpectSameBits(RunClap(*restored, signal, blocks), expected);

    // Damaged: nothing, random bytes, every cut of the state inside its own
    // text, and a state of another version: no control moves.
    std::vector<std::string> damaged = {"", std::string(1, '\0'), std::string(300, '\xff')};
    std::mt19937 random(11);
    for (int i = 0; i < 50; ++i) {
      std::string bytes(1 + random() % 2000, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      damaged.push_back(bytes);
    }
    // The header is searched for because the saved bytes may hold something ahead of the text.
    const std::size_t text = state.find(zvk_daw::kStateHeader);
    ASSERT_NE(text, std::string::npos);
    const std::size_t textEnd = state.find("end\n", text) + 4;
    // Stops short of textEnd, as a cut there would hold the complete text and count as a valid
    // state.
    for (std::size_t cut = 0; cut < textEnd; cut += 5) damaged.push_back(state.substr(0, cut));
    std::string version = state;
    // Overwrites the header's last character but one. If that character ever becomes 2 itself,
    // this state is no longer damaged and the replacement has to change.
    version[text + zvk_daw::kStateHeader.size() - 2] = '2';
    damaged.push_back(version.substr(0, textEnd));
    auto target = Active(plugin, 48000);
    // The damaged states derive from a run with SetByHand, so one applied in part would bring in
    // its values. One target takes them all in turn and must keep these two host values, with
    // every other control at its default.
    target->Flush({{ParamCeilingPercent, 40.0}, {ParamEngineEnable, 1.0}});
    for (const std::string& bytes : damaged) {
      // The return value is left unchecked; what counts is that the values do not move.
      target->LoadState(bytes);
      ASSERT_EQ(target->Value(ParamCeilingPercent), 40.0);
      ASSERT_EQ(target->Value(ParamEngineEnable), 1.0);
      for (std::uint32_t id = 0; id < zvk_daw::kControlCount; ++id) {
        if (id == ParamCeilingPercent || id == ParamEngineEnable) continue;
        ASSERT_EQ(target->Value(id), kDawParameters[id].defaultValue) << id;
      }
    }
  }
}

TEST(ClapFuzz, HostileParameterValuesAtRandomBlockBoundaries) {
  const char* setting = std::getenv("ZVK_CLAP_FUZZ_SECONDS");
  // atof gives 0 for text that is not a number. The loop then never runs and the check on calls at
  // the end fails, so a mistyped setting cannot pass unnoticed.
  const double seconds = setting != nullptr ? std::atof(setting) : 10.0;
  const float hostile[] = {std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           1e30f,
                           -1e30f,
                           -97.0f,
                           49.0f,
                           0.5f,
                           101.0f,
                           -1.0f};
  const Signal signal(48000 * 4, 48000);
  std::mt19937 random(17);
  for (const PluginCase& plugin : kPlugins) {
    SCOPED_TRACE(plugin.file);
    auto instance = Active(plugin, 48000);
    ASSERT_NE(instance, nullptr);
    std::vector<float> out(16384);
    // Each plugin gets half of the time: 5 seconds with the default of 10.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds / 2);
    long calls = 0;
    for (std::size_t at = 0; std::chrono::steady_clock::now() < end; ++calls) {
      // About one block in eight may be up to 16384 frames long, the rest at most 700, so
      // parameter changes fall on many short blocks while the largest size still occurs.
      const std::uint32_t frames = 1 + random() % (random() % 8 == 0 ? 16384 : 700);
      // Starts the signal over without resetting the plugin. A block is at most 16384 frames
      // against 192000 in the signal, so it always fits after this.
      if (at + frames > signal.main.size()) at = 0;
      std::vector<ParamChange> changes;
      for (std::uint32_t n = random() % 4; n > 0; --n) {
        // Output parameters are never targeted. The same id can occur more than once in one list.
        const clap_id id = random() % zvk_daw::kControlCount;
        // Half the values come from the hostile list. The others spread over the control's range
        // in 1000 steps, both ends included: 0 / 999 gives the minimum and 999 / 999 the maximum,
        // with many fractional values between.
        const double value = random() % 2
                                 ? hostile[random() % std::size(hostile)]
                                 : kDawParameters[id].minimum +
                                       (kDawParameters[id].maximum - kDawParameters[id].minimum) *
                                           (random() % 1000) / 999.0;
        changes.push_back({id, value});
      }
      ASSERT_TRUE(instance->Process(signal.main.data() + at, signal.sidechain.data() + at,
                                    out.data(), frames, changes));
      for (std::uint32_t k = 0; k < frames; ++k)
        ASSERT_TRUE(std::isfinite(out[k])) << "call " << calls;
      // Covers output parameters as well as controls. A NaN fails too, since both comparisons are
      // false for it.
      for (std::uint32_t id = 0; id < zvk_daw::kParameterCount; ++id) {
        const double v = instance->Value(id);
        ASSERT_TRUE(v >= kDawParameters[id].minimum && v <= kDawParameters[id].maximum)
            << id << " " << v;
      }
      at += frames;
    }
    EXPECT_GT(calls, 0);
  }
}

// A host event for a parameter the plugin does not have changes nothing,
// through process and through the parameter flush alike: the ids just past
// the table, one far past it and the largest.
TEST(ClapFuzz, EventsForUnknownParametersChangeNothing) {
  // Valid ids run from 0 to kParameterCount - 1, so the count itself is the first unknown one.
  const clap_id unknown[] = {zvk_daw::kParameterCount, zvk_daw::kParameterCount + 1, 100000,
                             0xFFFFFFFEu, 0xFFFFFFFFu};
  for (const PluginCase& plugin : kPlugins) {
    SCOPED_TRACE(plugin.file);
    const Signal signal(48000, 48000);
    const auto blocks = daw_test::Blocks({480}, signal.main.size());
    auto plain = Active(plugin, 48000);
    const std::vector<float> expected = RunClap(*plain, signal, blocks, ChangesFor(SetByHand()));

    auto hostile = Active(plugin, 48000);
    std::vector<ParamChange> changes = ChangesFor(SetByHand());
    // The unknown ids follow the real changes in the list, so they are handled once the settings
    // are in place.
    for (clap_id id : unknown) changes.push_back({id, 1.0});
    // The same list goes through the flush and then again with the first block. Repeating the real
    // values leaves the controls as they are, so the output must equal that of an instance which
    // never saw the unknown ids.
    hostile->Flush(changes);
    ExpectSameBits(RunClap(*hostile, signal, blocks, changes), expected);
  }
}

}  // namespace
