// The VST3 bundle as a DAW loads it, held to the checks a plugin validator
// makes: classes, buses and their flags, parameters and their text, output
// bit for bit equal to the module driven directly (and, on Linux, to
// zvk-process) at every buffer size, rates the engine lacks, no allocation
// in process, in-place buffers, restarts, state and parameter fuzzing.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "adapter/supported_rates.h"
#include "interface/exports.h"
#include "interface/parameter_table.h"
#include "plugins/daw/daw_state.h"
#include "tests/daw/vst3_host/vst3_host.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/test_signal.h"
#include "zvk_version.h"
#if defined(ZVK_PROCESS_PATH)
#include "tests/tools/test_audio.h"
#include "tests/tools/tool_runner.h"
#endif

namespace {

using namespace zvk_vst3_host;
using zvk_parameters::kParameters;

// The class ids a host has stored in its projects.
constexpr v3_tuid kSidechainId = V3_ID(0x344EBE88, 0xD73A4175, 0x994DB270, 0x3F231AF7);
constexpr v3_tuid kMonoId = V3_ID(0x6D20BF0D, 0x6D354C38, 0x8673A28A, 0x41F38D4A);
constexpr v3_tuid kControllerId = V3_ID(0xA9E7454E, 0x2FCF4E1B, 0x9FC214F2, 0x4956EBFF);
// Checked in the factory's class list below; kVariants leaves it out, so the tests that loop over
// the variants run the other two processors.
constexpr v3_tuid kStereoId = V3_ID(0x44F7DACD, 0x2E174C11, 0x91CB0D41, 0xA5F193B0);
// Id 0 is the host's bypass: the module's engine-enable, inverted.
constexpr v3_param_id kBypass = ParamEngineEnable;
// Parameter ids run in one row without gaps: the controls from 0 to kControls - 1, the meters from
// kControls to kControls + 3, then kPreset at kControls + 4. The tests rely on that order to tell
// a control from a meter by comparing its id with kControls.
constexpr std::int32_t kControls = kEngineParameterCount;
constexpr std::int32_t kMeters = 4;
// After the meters: the program change that selects a factory preset.
constexpr v3_param_id kPreset = kControls + kMeters;
constexpr double kRate = 48000.0;

// One processor class to run, with the channel count that gives the same engine set-up when the
// module is driven directly. `id` points into the constants above, which live as long as the
// program. With two channels the module's input is interleaved as reference, primary; with one it
// is the primary alone.
struct Variant {
  const char* name;
  const std::uint8_t* id;
  std::uint32_t channels;  // as the module is initialised for it
};
const Variant kSidechain = {"sidechain", kSidechainId, 2};
const Variant kMono = {"mono", kMonoId, 1};
// Tests compare these pointers by address to tell the variants apart, and the fuzz test picks one
// with `round % 2`, so an entry added here would also need that index changed.
const Variant* const kVariants[] = {&kSidechain, &kMono};

// The bundle is loaded at the first call and then shared by every test in the process. As a local
// static it is destroyed at exit, after the instances that the tests hold in local variables, so
// no plugin object outlives the binary its code is in.
Library& Bundle() {
  static Library library(BinaryInBundle(ZVK_VST3_BUNDLE));
  return library;
}

class Vst3Test : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests use the factory without
  // checking it for null.
  void SetUp() override { ASSERT_NE(Bundle().factory(), nullptr) << Bundle().error; }
  v3_plugin_factory** factory() { return Bundle().factory(); }
  // Gives an instance that is created and started. The checks are EXPECT because ASSERT cannot be
  // used in a function that returns a value; after a failure the caller still gets the instance
  // and runs on with it.
  std::unique_ptr<Instance> Make(const Variant& v, double rate = kRate) {
    auto instance = std::make_unique<Instance>(factory(), v.id);
    EXPECT_TRUE(instance->created());
    EXPECT_TRUE(instance->Start(rate));
    return instance;
  }
};

// A reference of noise bursts and a primary of a wobbling tone.
struct Signal {
  // The reference comes before the primary here and in the first constructor. Both have the same
  // type, so swapped arguments would compile and quietly exchange the two inputs.
  std::vector<float> reference, primary;
  Signal(std::vector<float> r, std::vector<float> p)
      : reference(std::move(r)), primary(std::move(p)) {}
  // Hands one made signal on to the constructor below, so that both channels come from the same
  // call. The seed is fixed; the length and the rate are what tell two signals apart.
  explicit Signal(std::size_t frames, double rate = kRate)
      : Signal(zvk_test::MakeTestSignal(frames, {.seed = 7, .rate = rate})) {}
  explicit Signal(zvk_test::TestSignal made)
      : Signal(std::move(made.reference), std::move(made.primary)) {}
};

// A control in the module's own integer units. Normalised turns it into what a host sends;
// DirectOutput passes it to the module as it is.
struct Setting {
  std::uint32_t id;
  std::int32_t value;
};
// The garbage state test looks for "ceiling-percent 70" and "limiter-enable 0" in the state saved
// with these values, so a change to either must be made there too.
const std::vector<Setting> kControlsSet = {{ParamSensitivityPercent, 40},
                                           {ParamReferenceGainDb, 30},
                                           {ParamExtraBandEnable, 1},
                                           {ParamCeilingPercent, 70},
                                           {ParamLimiterEnable, 0}};

// Empty on purpose: it sends the plugin nothing. For a fresh instance that means the defaults set
// on activation; for one that was restarted or had a state loaded it means the controls it already
// holds, which is what those tests want to hear.
const std::vector<Setting> kDefaults;

// The normalised value that sets the module's `value` for parameter `id`.
double Normalised(std::uint32_t id, std::int32_t value) {
  // The bypass is the engine-enable turned round: enable 1 gives 0.0 (not bypassed), enable 0
  // gives 1.0.
  if (id == kBypass) return value != 0 ? 0.0 : 1.0;
  const zvk_parameters::Descriptor& d = kParameters[id];
  // The position of the value within its range. With a minimum of -60 and a maximum of 0, say, -12
  // gives 48 / 60 = 0.8. The cast comes before the division, which would otherwise be an integer
  // one and give 0 for everything below the maximum.
  return static_cast<double>(value - d.minimum) / (d.maximum - d.minimum);
}

// Buffer lengths from a repeating pattern, until `frames`.
std::vector<std::int32_t> Buffers(const std::vector<std::int32_t>& pattern, std::size_t frames) {
  // The pattern must not be empty and must hold a positive length, or the loop could not advance.
  // The last buffer is cut to what is left: {333, 64} over 48000 frames gives 120 pairs (47640
  // frames), then 333 and a final 27.
  std::vector<std::int32_t> buffers;
  for (std::size_t done = 0, i = 0; done < frames; ++i) {
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(
        static_cast<std::size_t>(pattern[i % pattern.size()]), frames - done));
    buffers.push_back(n);
    done += static_cast<std::size_t>(n);
  }
  return buffers;
}

// The module through its exports, one Process call per buffer, as
// zvk-process drives it: every control set to its default (as the plugin
// sets them on activation), then the settings.
std::vector<float> DirectOutput(const Variant& v, const Signal& s,
                                const std::vector<std::int32_t>& buffers,
                                const std::vector<Setting>& settings, double rate = kRate) {
  // This is the expected side of most comparisons. Each call makes its own module and destroys it
  // at the end, so no engine history passes from one call to the next.
  IZVKTechWrapper* module = ZVKCreateTechInstance();
  module->Initialize(static_cast<std::uint32_t>(std::llround(rate)), v.channels, 1, true);
  const zvk_daw::ControlValues defaults = zvk_daw::DefaultControlValues();
  for (std::uint32_t id = 0; id < defaults.size(); ++id) module->SetParameter(id, defaults[id]);
  // The settings follow the defaults, so a setting wins over the default of the same id, and the
  // last of two settings for one id wins.
  for (const Setting& setting : settings) module->SetParameter(setting.id, setting.value);
  std::vector<float> out, input, output;
  std::size_t first = 0;
  for (std::int32_t n : buffers) {
    // Sized for this buffer's frames times channels. The output is cleared every time, so nothing
    // from the buffer before can show through.
    input.assign(static_cast<std::size_t>(n) * v.channels, 0.0f);
    output.assign(input.size(), 0.0f);
    for (std::int32_t k = 0; k < n; ++k) {
      if (v.channels == 2) {
        // Frame k of the two-channel input lies at 2k (reference) and 2k + 1 (primary). Exchanging
        // them would make the module process the sidechain signal.
        input[2 * k] = s.reference[first + k];
        input[2 * k + 1] = s.primary[first + k];
      } else {
        input[k] = s.primary[first + k];
      }
    }
    module->Process(input.data(), static_cast<std::uint32_t>(n), output.data());
    // The first channel of each output frame is kept, as the plugin's output bus is mono.
    for (std::int32_t k = 0; k < n; ++k) out.push_back(output[k * v.channels]);
    first += static_cast<std::size_t>(n);
  }
  ZVKDestroyTechInstance(module);
  return out;
}

// The plugin over the signal, the settings as parameter changes of the
// first process call.
enum class Sharing { None, OutputIsPrimary, OutputIsReference };
// Runs one process call per buffer and collects the output. The instance is neither started nor
// reset here, so a second call on the same instance goes on with its controls and engine history;
// tests that want a fresh engine restart it or make a new one.
std::vector<float> PluginOutput(Instance& plugin, const Signal& s,
                                const std::vector<std::int32_t>& buffers,
                                const std::vector<Setting>& settings,
                                Sharing sharing = Sharing::None, bool sendReference = true) {
  ParameterChanges changes;
  // The settings are in module units and are normalised here. ParameterChanges has room for
  // kCapacity entries, far more than the lists used in this file.
  for (const Setting& setting : settings)
    changes.Add(setting.id, Normalised(setting.id, setting.value));
  std::vector<float> out;
  std::vector<float> primary, reference, output;
  std::size_t first = 0;
  for (std::size_t b = 0; b < buffers.size(); ++b) {
    const auto n = static_cast<std::size_t>(buffers[b]);
    // The inputs are copied for each buffer because with a shared buffer the plugin writes over
    // them; the signal itself stays intact for the comparison run.
    primary.assign(s.primary.begin() + first, s.primary.begin() + first + n);
    reference.assign(s.reference.begin() + first, s.reference.begin() + first + n);
    // Filled with -1 rather than 0, so that frames the plugin leaves unwritten stand out instead
    // of passing for silence.
    output.assign(n, -1.0f);
    // With sharing, the output pointer is the very buffer handed in as an input, so the plugin
    // must have read each sample before it overwrites it.
    float* target = sharing == Sharing::OutputIsPrimary     ? primary.data()
                    : sharing == Sharing::OutputIsReference ? reference.data()
                                                            : output.data();
    // The changes go with the first buffer alone; later calls pass null, and the controls must
    // hold. An empty buffer list would therefore never deliver the settings.
    EXPECT_EQ(plugin.Process(primary.data(), sendReference ? reference.data() : nullptr, target,
                             buffers[b], b == 0 ? &changes : nullptr),
              V3_OK);
    out.insert(out.end(), target, target + n);
    first += n;
  }
  return out;
}

// Compares bits, not values: 0.0 and -0.0 count as different, and a NaN equals a NaN with the same
// bits. It stops at the first frame that differs. ASSERT leaves this function but not the calling
// test, which goes on after a mismatch.
void ExpectSameSamples(const std::vector<float>& actual, const std::vector<float>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t k = 0; k < actual.size(); ++k) {
    ASSERT_EQ(std::memcmp(&actual[k], &expected[k], sizeof(float)), 0)
        << "frame " << k << ": " << actual[k] << " against " << expected[k];
  }
}

TEST_F(Vst3Test, FactoryListsTheProcessorsAndOneController) {
  v3_plugin_factory* f = Factory(factory());
  v3_factory_info info{};
  ASSERT_EQ(f->get_factory_info(factory(), &info), V3_OK);
  EXPECT_STREQ(info.vendor, "zvktech");
  ASSERT_EQ(f->num_classes(factory()), 4);
  struct Expected {
    const std::uint8_t* id;
    const char* category;
  };
  // The order is part of the check, since class i is held against row i.
  const Expected expected[] = {{kSidechainId, "Audio Module Class"},
                               {kMonoId, "Audio Module Class"},
                               {kControllerId, "Component Controller Class"},
                               {kStereoId, "Audio Module Class"}};
  // The third version of the factory interface gives names and versions as UTF-16; they must agree
  // with the narrow names that get_class_info returns.
  v3_plugin_factory_3** f3 = nullptr;
  ASSERT_EQ(v3_cpp_obj_query_interface(factory(), v3_plugin_factory_3_iid, &f3), V3_OK);
  for (int i = 0; i < 4; ++i) {
    v3_class_info c{};
    ASSERT_EQ(f->get_class_info(factory(), i, &c), V3_OK);
    EXPECT_TRUE(v3_tuid_match(c.class_id, expected[i].id)) << i;
    EXPECT_STREQ(c.category, expected[i].category);
    v3_class_info_3 wide{};
    ASSERT_EQ(v3_cpp_obj(f3)->get_class_info_utf16(f3, i, &wide), V3_OK);
    EXPECT_EQ(Utf8(wide.name), c.name);
    EXPECT_EQ(Utf8(wide.version), ZVK_VERSION);
  }
  // Four classes have the indices 0 to 3, so 4 is the first one past the end.
  v3_class_info beyond{};
  EXPECT_NE(f->get_class_info(factory(), 4, &beyond), V3_OK);
  // Unknown classes and interfaces give nothing.
  void* object = &info;
  EXPECT_NE(f->create_instance(factory(), v3_funknown_iid, v3_component_iid, &object), V3_OK);
  EXPECT_EQ(object, nullptr);
  // The class exists but does not offer the controller's interface: processor and controller are
  // separate classes, and asking one for the other must fail.
  EXPECT_NE(f->create_instance(factory(), kSidechainId, v3_edit_controller_iid, &object), V3_OK);
  EXPECT_EQ(object, nullptr);
}

// The instance is created but not started, so the buses have to be described correctly before any
// set-up or activation.
TEST_F(Vst3Test, TheSidechainIsAnAuxBusAndEveryBusIsMono) {
  for (const Variant* v : kVariants) {
    SCOPED_TRACE(v->name);
    Instance plugin(factory(), v->id);
    ASSERT_TRUE(plugin.created());
    v3_component* c = Component(plugin.component);
    v3_audio_processor* p = Processor(plugin.processor);
    const std::int32_t inputs = v == &kSidechain ? 2 : 1;
    ASSERT_EQ(c->get_bus_count(plugin.component, V3_AUDIO, V3_INPUT), inputs);
    ASSERT_EQ(c->get_bus_count(plugin.component, V3_AUDIO, V3_OUTPUT), 1);
    EXPECT_EQ(c->get_bus_count(plugin.component, V3_EVENT, V3_INPUT), 0);
    struct Bus {
      std::int32_t direction, index, type;
      std::uint32_t flags;
      const char* name;
    };
    std::vector<Bus> buses = {{V3_INPUT, 0, V3_MAIN, V3_DEFAULT_ACTIVE, "Input"},
                              {V3_OUTPUT, 0, V3_MAIN, V3_DEFAULT_ACTIVE, "Output"}};
    // The sidechain is an auxiliary input without the default-active flag, so a host has to switch
    // it on itself before it carries sound.
    if (inputs == 2) buses.push_back({V3_INPUT, 1, V3_AUX, 0, "Sidechain"});
    for (const Bus& b : buses) {
      v3_bus_info info{};
      ASSERT_EQ(c->get_bus_info(plugin.component, V3_AUDIO, b.direction, b.index, &info), V3_OK);
      EXPECT_EQ(info.channel_count, 1);
      EXPECT_EQ(info.bus_type, b.type) << b.name;
      EXPECT_EQ(info.flags, b.flags) << b.name;
      EXPECT_EQ(Utf8(info.bus_name), b.name);
      v3_speaker_arrangement arrangement = 0;
      ASSERT_EQ(p->get_bus_arrangement(plugin.processor, b.direction, b.index, &arrangement),
                V3_OK);
      EXPECT_EQ(arrangement, static_cast<v3_speaker_arrangement>(V3_SPEAKER_M));
    }
    v3_bus_info none{};
    // `inputs` is one past the last input index, for both variants.
    EXPECT_NE(c->get_bus_info(plugin.component, V3_AUDIO, V3_INPUT, inputs, &none), V3_OK);
    EXPECT_NE(c->activate_bus(plugin.component, V3_AUDIO, V3_INPUT, inputs, true), V3_OK);

    // Mono everywhere is accepted; stereo and other bus counts are not.
    v3_speaker_arrangement mono[2] = {V3_SPEAKER_M, V3_SPEAKER_M};
    // Each stereo arrangement is the left and right speaker bits together. The arrays have two
    // entries so that they suffice for either input count.
    v3_speaker_arrangement stereo[2] = {V3_SPEAKER_L | V3_SPEAKER_R, V3_SPEAKER_L | V3_SPEAKER_R};
    EXPECT_EQ(p->set_bus_arrangements(plugin.processor, mono, inputs, mono, 1), V3_OK);
    EXPECT_NE(p->set_bus_arrangements(plugin.processor, stereo, inputs, mono, 1), V3_OK);
    EXPECT_NE(p->set_bus_arrangements(plugin.processor, mono, inputs, stereo, 1), V3_OK);
    // 3 - inputs exchanges 1 and 2, so each variant is offered the input count of the other one
    // and has to refuse it.
    EXPECT_NE(p->set_bus_arrangements(plugin.processor, mono, 3 - inputs, mono, 1), V3_OK);

    // No latency is reported, which fits the comparisons in this file: they match plugin and
    // module frame by frame without an offset.
    EXPECT_EQ(p->get_latency_samples(plugin.processor), 0u);
    EXPECT_EQ(p->get_tail_samples(plugin.processor), 0u);
    EXPECT_EQ(p->can_process_sample_size(plugin.processor, V3_SAMPLE_32), V3_OK);
    EXPECT_NE(p->can_process_sample_size(plugin.processor, V3_SAMPLE_64), V3_OK);
  }
}

TEST_F(Vst3Test, ParametersFollowTheTableWithBypassAndMeters) {
  Instance plugin(factory(), kSidechainId);
  ASSERT_NE(plugin.controller, nullptr);
  v3_edit_controller* c = Controller(plugin.controller);
  // The one more is the program change, kPreset, which is checked after the loop.
  ASSERT_EQ(c->get_parameter_count(plugin.controller), kControls + kMeters + 1);
  for (std::int32_t i = 0; i < kControls + kMeters; ++i) {
    v3_param_info info{};
    ASSERT_EQ(c->get_parameter_info(plugin.controller, i, &info), V3_OK);
    SCOPED_TRACE(Utf8(info.title));
    EXPECT_EQ(info.param_id, static_cast<v3_param_id>(i));
    EXPECT_EQ((info.flags & V3_PARAM_IS_BYPASS) != 0, info.param_id == kBypass);
    // Nothing has been set yet, so a new controller must already show the default of each
    // parameter.
    EXPECT_EQ(c->get_parameter_normalised(plugin.controller, info.param_id),
              info.default_normalised_value);
    const double plainDefault = c->normalised_parameter_to_plain(plugin.controller, info.param_id,
                                                                 info.default_normalised_value);
    if (i >= kControls) {
      // Meters: the host reads them, continuous.
      EXPECT_EQ(info.flags & (V3_PARAM_READ_ONLY | V3_PARAM_CAN_AUTOMATE), V3_PARAM_READ_ONLY);
      EXPECT_EQ(info.step_count, 0);
      continue;
    }
    EXPECT_NE(info.flags & V3_PARAM_CAN_AUTOMATE, 0);
    EXPECT_EQ(info.flags & V3_PARAM_READ_ONLY, 0);
    const zvk_parameters::Descriptor& d = kParameters[i];
    // The step count is the number of intervals, not of values: an on/off control with the range 0
    // to 1 has one step.
    EXPECT_EQ(info.step_count, d.maximum - d.minimum);
    if (info.param_id == kBypass) {
      EXPECT_EQ(Utf8(info.title), "Bypass");
      EXPECT_EQ(plainDefault, 0.0);  // not bypassed: the module's enable at 1
      continue;
    }
    EXPECT_EQ(Utf8(info.title), d.label);
    EXPECT_EQ(plainDefault, d.defaultValue);
    EXPECT_EQ(c->plain_parameter_to_normalised(plugin.controller, info.param_id, d.minimum), 0.0);
    EXPECT_EQ(c->plain_parameter_to_normalised(plugin.controller, info.param_id, d.maximum), 1.0);
    // A value between two steps selects the nearer one.
    const double half = 0.5 / info.step_count;
    EXPECT_EQ(c->normalised_parameter_to_plain(plugin.controller, info.param_id, 0.9 * half),
              d.minimum);
    EXPECT_EQ(c->normalised_parameter_to_plain(plugin.controller, info.param_id, 1.1 * half),
              d.minimum + 1);
  }
  v3_param_info preset{};
  ASSERT_EQ(c->get_parameter_info(plugin.controller, kPreset, &preset), V3_OK);
  EXPECT_EQ(preset.param_id, kPreset);
  EXPECT_NE(preset.flags & V3_PARAM_PROGRAM_CHANGE, 0);
  v3_param_info beyond{};
  EXPECT_NE(c->get_parameter_info(plugin.controller, kPreset + 1, &beyond), V3_OK);
  EXPECT_NE(c->set_parameter_normalised(plugin.controller, kPreset + 1, 0.5), V3_OK);
}

TEST_F(Vst3Test, FactoryPresetsAreAProgramListThatSetsTheirControls) {
  const std::span<const zvk_daw::Preset> presets = zvk_daw::FactoryPresets();
  // At least two are needed: the normalised value divides by the last index, and the second half
  // of the test plays preset 1.
  ASSERT_GE(presets.size(), 2u);
  const auto last = static_cast<std::int32_t>(presets.size()) - 1;
  Instance plugin(factory(), kSidechainId);
  v3_unit_information** units = nullptr;
  ASSERT_EQ(v3_cpp_obj_query_interface(plugin.controller, v3_unit_information_iid, &units), V3_OK);
  v3_unit_information* u = v3_cpp_obj(units);
  v3_unit_info root{};
  ASSERT_EQ(u->get_unit_count(units), 1);
  ASSERT_EQ(u->get_unit_info(units, 0, &root), V3_OK);
  v3_program_list_info list{};
  ASSERT_EQ(u->get_program_list_info(units, 0, &list), V3_OK);
  // The list is tied to the root unit by its id; a host follows that id from the unit to find the
  // programs.
  EXPECT_EQ(list.id, root.program_list_id);
  ASSERT_EQ(list.programCount, last + 1);
  v3_edit_controller* c = Controller(plugin.controller);
  v3_param_info info{};
  ASSERT_EQ(c->get_parameter_info(plugin.controller, kPreset, &info), V3_OK);
  EXPECT_EQ(info.step_count, last);
  EXPECT_EQ(info.unit_id, root.id);
  for (std::int32_t i = 0; i <= last; ++i) {
    SCOPED_TRACE(std::string(presets[i].name));
    v3_str_128 name{};
    ASSERT_EQ(u->get_program_name(units, list.id, i, name), V3_OK);
    EXPECT_EQ(Utf8(name), presets[i].name);
    // Preset i lies at i / last. With five presets, last is 4 and they lie at 0, 0.25, 0.5, 0.75
    // and 1.
    const double normalised = static_cast<double>(i) / last;
    v3_str_128 text{};
    ASSERT_EQ(c->get_parameter_string_for_value(plugin.controller, kPreset, normalised, text),
              V3_OK);
    EXPECT_EQ(Utf8(text), presets[i].name);
    double back = -1.0;
    ASSERT_EQ(c->get_parameter_value_for_string(plugin.controller, kPreset, text, &back), V3_OK);
    // Compared exactly, so the plugin must arrive at the same double as the division above, not
    // merely at one close to it.
    EXPECT_EQ(back, normalised);
    // The controller shows the preset's controls once it is chosen.
    ASSERT_EQ(c->set_parameter_normalised(plugin.controller, kPreset, normalised), V3_OK);
    // Covers the bypass as well, as id 0; Normalised turns the preset's engine-enable round for
    // it.
    for (std::uint32_t id = 0; id < static_cast<std::uint32_t>(kControls); ++id) {
      ASSERT_EQ(c->get_parameter_normalised(plugin.controller, id),
                Normalised(id, presets[i].values[id]))
          << id;
    }
  }
  v3_str_128 none{};
  EXPECT_NE(u->get_program_name(units, list.id, last + 1, none), V3_OK);
  // The query above took a reference of its own, which is given back while the instance is still
  // alive.
  v3_cpp_obj_unref(units);

  // The processor takes the program change with a block's parameters and
  // runs as the module does with the preset's changes from the defaults
  // set (zvk-process --set of each).
  const Signal signal(static_cast<std::size_t>(kRate));
  // 48000 frames in blocks of 480 make exactly 100 full buffers. The loop below counts on that,
  // since it copies 480 frames each time whatever the buffer's length.
  const std::vector<std::int32_t> buffers = Buffers({480}, signal.primary.size());
  std::vector<Setting> values;
  for (std::uint32_t id = 0; id < static_cast<std::uint32_t>(kControls); ++id) {
    // DirectOutput sets the defaults first, so the controls that differ from them are enough to
    // describe the preset.
    if (presets[1].values[id] != kParameters[id].defaultValue) {
      values.push_back({id, presets[1].values[id]});
    }
  }
  // If preset 1 were the same as the defaults, the comparison below would pass even if the program
  // change were ignored.
  ASSERT_FALSE(values.empty());
  auto processor = Make(kSidechain);
  ParameterChanges change;
  // Preset 1 of 0 to last, sent as the single change: the processor must work out the other
  // controls from it.
  change.Add(kPreset, 1.0 / last);
  std::vector<float> out;
  std::vector<float> primary, reference, output(480);
  for (std::size_t b = 0, at = 0; b < buffers.size(); ++b, at += 480) {
    primary.assign(signal.primary.begin() + at, signal.primary.begin() + at + 480);
    reference.assign(signal.reference.begin() + at, signal.reference.begin() + at + 480);
    ASSERT_EQ(processor->Process(primary.data(), reference.data(), output.data(), 480,
                                 b == 0 ? &change : nullptr),
              V3_OK);
    out.insert(out.end(), output.begin(), output.end());
  }
  ExpectSameSamples(out, DirectOutput(kSidechain, signal, buffers, values));
  const std::vector<std::uint8_t> state = processor->SaveState();
  zvk_daw::ControlValues saved{};
  ASSERT_TRUE(
      zvk_daw::ReadState({reinterpret_cast<const char*>(state.data()), state.size()}, &saved));
  // The whole set of controls is compared, so the saved state must hold what the preset stands for
  // and not the values from before it.
  EXPECT_EQ(saved, presets[1].values);
}

// A host may hold a lock of its own while it hands the controller a program
// change (one DAW waits on it for ever when the plugin calls back); the
// host then learns the preset's controls from the processor's output
// changes of the block that brings the program change, a flush call
// without audio among them, and from no block after.
TEST_F(Vst3Test, APresetReachesTheHostWithoutACallBackFromInsideTheHostsCall) {
  const std::span<const zvk_daw::Preset> presets = zvk_daw::FactoryPresets();
  // A double here, so that i / last below is not an integer division.
  const auto last = static_cast<double>(presets.size() - 1);
  std::vector<float> primary(480, 0.1f), reference(480, 0.2f), output(480);
  for (std::size_t i = 0; i < presets.size(); ++i) {
    for (const std::int32_t frames : {480, 0}) {
      SCOPED_TRACE(std::string(presets[i].name) + ", " + std::to_string(frames) + " frames");
      // A new instance for each case: controls left by an earlier preset could otherwise hide one
      // that this preset failed to set.
      auto plugin = Make(kSidechain);
      ParameterChanges next, back;
      // Sets the preset in the controller at once, with the handler's lock held, and adds it to
      // `next` for the process call below. A call back made during this time is counted in
      // callsUnderLock.
      plugin->HostSets(kPreset, static_cast<double>(i) / last, &next);
      EXPECT_EQ(plugin->handler.callsUnderLock, 0);
      ASSERT_EQ(
          plugin->Process(primary.data(), reference.data(), output.data(), frames, &next, &back),
          V3_OK);
      std::map<v3_param_id, double> returned;
      for (int k = 0; k < back.size(); ++k) returned[back.id(k)] = back.value(k);
      for (std::uint32_t id = 0; id < static_cast<std::uint32_t>(kControls); ++id) {
        // Checked before the lookup, because operator[] would insert 0.0 for a missing id and so
        // match a control whose expected value is 0.0.
        ASSERT_EQ(returned.count(id), 1u) << id;
        EXPECT_EQ(returned[id], Normalised(id, presets[i].values[id])) << id;
      }
      // Emptied first, or the list would still hold the changes of the block before and the count
      // below would mean nothing.
      back.Clear();
      ASSERT_EQ(
          plugin->Process(primary.data(), reference.data(), output.data(), 480, nullptr, &back),
          V3_OK);
      // Without a new program change only the meters come back. A control repeated here would
      // reach the host as a fresh change in every block.
      EXPECT_EQ(back.size(), kMeters);
      for (int k = 0; k < back.size(); ++k)
        EXPECT_GE(back.id(k), static_cast<v3_param_id>(kControls));
    }
  }
}

// The host changes controls in the controller of a plugin that is not
// processing (never started, or deactivated) and saves the session: the
// processor's state holds the changes, the controller's state agrees, and
// a reload runs with them. While processing, the process calls' changes
// alone count: a late change in the controller does not undo them.
TEST_F(Vst3Test, ControlsChangedWhileNotProcessingAreInTheSavedState) {
  const Signal signal(static_cast<std::size_t>(kRate));
  const std::vector<std::int32_t> buffers = Buffers({480}, signal.primary.size());
  // Starts from all the defaults, so the comparison also catches a control that changed without
  // being asked to.
  zvk_daw::ControlValues expected = zvk_daw::DefaultControlValues();
  for (const Setting& s : kControlsSet) expected[s.id] = s.value;
  for (const Variant* v : kVariants) {
    for (const bool started : {false, true}) {
      SCOPED_TRACE(std::string(v->name) + (started ? ", deactivated" : ", never started"));
      // Declared outside the inner block, so that the bytes outlive the instance they came from;
      // that one is gone before the reload, as when a session is closed and opened again.
      std::vector<std::uint8_t> state, controllerState;
      {
        Instance plugin(factory(), v->id);
        ASSERT_TRUE(plugin.created());
        if (started) {
          ASSERT_TRUE(plugin.Start(kRate));
          plugin.Stop();
        }
        // Filled by HostSets but never given to a process call, so the processor can learn of the
        // changes only by way of the controller.
        ParameterChanges neverDelivered;
        for (const Setting& s : kControlsSet) {
          plugin.HostSets(s.id, Normalised(s.id, s.value), &neverDelivered);
        }
        state = plugin.SaveState();
        controllerState = plugin.SaveControllerState();
        // Every message made through the host application during the exchange must have been
        // released by now.
        EXPECT_EQ(plugin.application.liveMessages, 0);
      }
      zvk_daw::ControlValues saved{};
      ASSERT_TRUE(
          zvk_daw::ReadState({reinterpret_cast<const char*>(state.data()), state.size()}, &saved));
      EXPECT_EQ(saved, expected);
      // Both halves must write the same bytes, so whichever one a host restores last brings back
      // the same controls.
      EXPECT_EQ(controllerState, state);
      auto reloaded = Make(*v);
      ASSERT_EQ(reloaded->LoadState(state, controllerState), V3_OK);
      // Nothing is sent along with the signal; the controls can only come from the loaded state.
      ExpectSameSamples(PluginOutput(*reloaded, signal, buffers, kDefaults),
                        DirectOutput(*v, signal, buffers, kControlsSet));
    }
  }
  // The other side of the rule: this instance is processing, so the change of 40 delivered with a
  // block must stand against the 90 set in the controller afterwards.
  auto plugin = Make(kSidechain);
  ParameterChanges automation;
  automation.Add(ParamSensitivityPercent, Normalised(ParamSensitivityPercent, 40));
  std::vector<float> primary(480, 0.1f), reference(480, 0.2f), output(480);
  ASSERT_EQ(plugin->Process(primary.data(), reference.data(), output.data(), 480, &automation),
            V3_OK);
  // No list is passed, so the 90 goes to the controller and is not queued for the processor.
  plugin->HostSets(ParamSensitivityPercent, Normalised(ParamSensitivityPercent, 90));
  const std::vector<std::uint8_t> state = plugin->SaveState();
  zvk_daw::ControlValues saved{};
  ASSERT_TRUE(
      zvk_daw::ReadState({reinterpret_cast<const char*>(state.data()), state.size()}, &saved));
  EXPECT_EQ(saved[ParamSensitivityPercent], 40);
}

TEST_F(Vst3Test, EveryStepsTextReadsBackAsTheSameValue) {
  Instance plugin(factory(), kMonoId);
  v3_edit_controller* c = Controller(plugin.controller);
  for (std::int32_t i = 0; i < kControls; ++i) {
    v3_param_info info{};
    ASSERT_EQ(c->get_parameter_info(plugin.controller, i, &info), V3_OK);
    for (std::int32_t step = 0; step <= info.step_count; ++step) {
      // Every value a control can take is visited, both ends included: a step count of 100 gives
      // 101 texts.
      const double normalised = static_cast<double>(step) / info.step_count;
      v3_str_128 text{};
      ASSERT_EQ(
          c->get_parameter_string_for_value(plugin.controller, info.param_id, normalised, text),
          V3_OK);
      double back = -1.0;
      ASSERT_EQ(c->get_parameter_value_for_string(plugin.controller, info.param_id, text, &back),
                V3_OK)
          << Utf8(text);
      ASSERT_EQ(back, normalised) << Utf8(info.title) << " " << Utf8(text);
    }
  }
  // Text as a user types it, and text that is not a value.
  struct Case {
    v3_param_id id;
    const char* text;
    bool accepted;
    double plain;
  };
  // Among the accepted rows, spaces and the control's own unit may surround the number, -12.4 goes
  // to the nearest step, +6 comes back as 0 rather than being refused, and switches take a word or
  // a number. The refused ones have no number, are too large for a double, are not a number at
  // all, or carry trailing text such as another control's unit.
  const Case cases[] = {
      {ParamInputGainDb, "-12 dB", true, -12},
      {ParamInputGainDb, " -12.4 ", true, -12},
      {ParamInputGainDb, "+6", true, 0},
      {ParamSensitivityPercent, "55 %", true, 55},
      {ParamLimiterEnable, "off", true, 0},
      {ParamLimiterEnable, "1", true, 1},
      {kBypass, "on", true, 1},
      {ParamInputGainDb, "", false, 0},
      {ParamInputGainDb, "dB", false, 0},
      {ParamCeilingPercent, "abc", false, 0},
      {ParamCeilingPercent, "1e999", false, 0},
      {ParamCeilingPercent, "nan", false, 0},
      {ParamCeilingPercent, "12x", false, 0},
      {ParamCeilingPercent, "12 dB", false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    // Kept in a variable because the call takes a pointer into it.
    std::vector<std::int16_t> text = Utf16(k.text);
    double value = -1.0;
    const v3_result result =
        c->get_parameter_value_for_string(plugin.controller, k.id, text.data(), &value);
    EXPECT_EQ(result == V3_OK, k.accepted);
    if (k.accepted) {
      EXPECT_EQ(c->normalised_parameter_to_plain(plugin.controller, k.id, value), k.plain);
    }
  }
}

TEST_F(Vst3Test, OutputEqualsTheModuleDrivenDirectlyAtEveryBufferSize) {
  const Signal signal(static_cast<std::size_t>(kRate) * 2);
  // A fixed seed makes the buffer sizes the same in every run, so a failure can be repeated.
  std::mt19937 random(5);
  std::vector<std::int32_t> randomSizes(40);
  for (std::int32_t& n : randomSizes) n = 1 + static_cast<std::int32_t>(random() % 3000);
  // From one frame per call up to 16384, the default largest block of Start; 4097 is just past a
  // power of two, and the random sizes vary from call to call within one run.
  const std::vector<std::vector<std::int32_t>> patterns = {{1},    {64},    {480},
                                                           {4097}, {16384}, randomSizes};
  for (const Variant* v : kVariants) {
    for (const std::vector<Setting>* settings : {&kControlsSet, &kDefaults}) {
      for (const std::vector<std::int32_t>& pattern : patterns) {
        SCOPED_TRACE(std::string(v->name) + ", buffer " + std::to_string(pattern[0]) +
                     (settings->empty() ? ", defaults" : ", controls set"));
        const std::vector<std::int32_t> buffers = Buffers(pattern, signal.primary.size());
        // A new plugin for every combination, to match DirectOutput, which starts from a new
        // module each time.
        auto plugin = Make(*v);
        ExpectSameSamples(PluginOutput(*plugin, signal, buffers, *settings),
                          DirectOutput(*v, signal, buffers, *settings));
      }
    }
  }
}

#if defined(ZVK_PROCESS_PATH)
// The plugins against zvk-process --buffer N on the same file, through the
// tool's own file reading and writing.
TEST_F(Vst3Test, OutputEqualsZvkProcessWithTheSameBuffer) {
  zvk_test::ScratchDir dir;
  for (const Variant* v : kVariants) {
    const int channels = static_cast<int>(v->channels);
    const std::vector<float> stream =
        zvk_test::MakeStream(channels, 48000, 96000, zvk_test::SampleType::Float);
    const std::string in = dir.File(std::string(v->name) + ".wav");
    ASSERT_TRUE(zvk_test::WriteWav(in, stream, channels, 48000, zvk_test::SampleType::Float));
    // In the two-channel file channel 0 is the reference and channel 1 the primary. The mono
    // file's only channel is the primary; its reference is zeros of the same length, since
    // PluginOutput copies from both.
    const Signal signal(
        channels == 2 ? zvk_test::ChannelOf(stream, 2, 0) : std::vector<float>(96000),
        zvk_test::ChannelOf(stream, channels, channels - 1));
    for (std::int32_t buffer : {1, 480}) {
      for (const std::vector<Setting>* settings : {&kDefaults, &kControlsSet}) {
        SCOPED_TRACE(std::string(v->name) + ", buffer " + std::to_string(buffer) +
                     (settings->empty() ? ", defaults" : ", controls set"));
        const std::string out = dir.File("out.wav");
        std::vector<std::string> arguments = {"-q",     "--float",  "--layout",
                                              "linked", "--buffer", std::to_string(buffer)};
        // The plugin sets every control on activation, a default too.
        const zvk_daw::ControlValues defaults = zvk_daw::DefaultControlValues();
        // Every default comes first on the command line and the test's settings after it, the same
        // order as in DirectOutput, so that the later value of a control is the one in force.
        for (std::uint32_t id = 0; id < defaults.size(); ++id) {
          arguments.push_back("--set");
          arguments.push_back(std::string(kParameters[id].name) + "=" +
                              std::to_string(defaults[id]));
        }
        for (const Setting& s : *settings) {
          arguments.push_back("--set");
          arguments.push_back(std::string(kParameters[s.id].name) + "=" + std::to_string(s.value));
        }
        arguments.push_back(in);
        arguments.push_back(out);
        const zvk_test::ToolResult run = zvk_test::RunProcessTool(arguments);
        // Checked before the file is read: out.wav keeps its name from run to run, and an earlier
        // result could otherwise be taken for this one.
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const zvk_test::ReadBack expected = zvk_test::ReadWav(out);
        ASSERT_GE(expected.channels, 1);
        const std::vector<std::int32_t> buffers = Buffers({buffer}, signal.primary.size());
        ExpectSameSamples(PluginOutput(*Make(*v), signal, buffers, *settings),
                          zvk_test::ChannelOf(expected.samples, expected.channels, 0));
      }
    }
  }
}
#endif

TEST_F(Vst3Test, TheSidechainSteersAndAnInactiveOneIsSilence) {
  Signal steered(static_cast<std::size_t>(kRate) * 2);
  // A copy with the same primary, so any difference between the two outputs comes from the
  // reference alone.
  Signal silent = steered;
  std::fill(silent.reference.begin(), silent.reference.end(), 0.0f);
  const std::vector<std::int32_t> buffers = Buffers({480}, steered.primary.size());
  const std::vector<Setting> raised = {{ParamReferenceGainDb, 36}};
  // The temporary instance lives until the call returns, so each of these runs has its own fresh
  // engine.
  const std::vector<float> heard = PluginOutput(*Make(kSidechain), steered, buffers, raised);
  const std::vector<float> quiet = PluginOutput(*Make(kSidechain), silent, buffers, raised);
  double difference = 0.0, energy = 0.0;
  for (std::size_t k = 0; k < heard.size(); ++k) {
    difference += (heard[k] - quiet[k]) * (heard[k] - quiet[k]);
    energy += quiet[k] * quiet[k];
  }
  // The energy of the difference must exceed one percent of the quiet output's energy; a few
  // differing samples would not be enough.
  EXPECT_GT(difference, 0.01 * energy);
  // No sidechain buffer, or the bus switched off, is a silent reference.
  ExpectSameSamples(PluginOutput(*Make(kSidechain), steered, buffers, raised, Sharing::None, false),
                    quiet);
  // Made by Make, which switches the sidechain on, then stopped so that the bus can be switched
  // off while the plugin is inactive. It is activated again directly, because Start would switch
  // the bus back on.
  auto off = Make(kSidechain);
  off->Stop();
  ASSERT_EQ(Component(off->component)->activate_bus(off->component, V3_AUDIO, V3_INPUT, 1, false),
            V3_OK);
  ASSERT_EQ(Component(off->component)->set_active(off->component, true), V3_OK);
  // The steered reference is still handed over in the buffers; with the bus off the plugin must
  // ignore it.
  ExpectSameSamples(PluginOutput(*off, steered, buffers, raised), quiet);
  // Undone by hand, as the activation above was made by hand and not through Start.
  Component(off->component)->set_active(off->component, false);
}

TEST_F(Vst3Test, BypassRunsTheModuleWithTheEngineOffAndMetersComeBack) {
  const Signal signal(static_cast<std::size_t>(kRate));
  const std::vector<std::int32_t> buffers = Buffers({256}, signal.primary.size());
  // The other controls are set too, and the bypass gain is moved to -6, so the test shows that the
  // bypassed path is still the module's own and not a plain copy of the input.
  std::vector<Setting> bypassed = kControlsSet;
  bypassed.push_back({ParamBypassGainDb, -6});
  bypassed.push_back({ParamEngineEnable, 0});
  for (const Variant* v : kVariants) {
    SCOPED_TRACE(v->name);
    auto plugin = Make(*v);
    ExpectSameSamples(PluginOutput(*plugin, signal, buffers, bypassed),
                      DirectOutput(*v, signal, buffers, bypassed));
    // The bypass must survive a save and a load, and the controller has to show it as switched on.
    auto restored = Make(*v);
    ASSERT_EQ(restored->LoadState(plugin->SaveState()), V3_OK);
    EXPECT_EQ(
        Controller(restored->controller)->get_parameter_normalised(restored->controller, kBypass),
        1.0);
  }
  // The meters arrive as output parameter changes of every block: a lift
  // once the raised reference drives, a gain state from 0 to 8.
  auto plugin = Make(kSidechain);
  ParameterChanges raise, meters;
  raise.Add(ParamReferenceGainDb, Normalised(ParamReferenceGainDb, 36));
  std::vector<float> primary(signal.primary), reference(signal.reference), output(480);
  double gainState = -1.0, lift = 0.0;
  for (std::size_t at = 0; at + 480 <= primary.size(); at += 480) {
    // Without this each block would add its four meters to those before it.
    meters.Clear();
    ASSERT_EQ(plugin->Process(primary.data() + at, reference.data() + at, output.data(), 480,
                              at == 0 ? &raise : nullptr, &meters),
              V3_OK);
    ASSERT_EQ(meters.size(), kMeters);
    // The meters are told apart by their ids, so their order in the list does not matter.
    for (int m = 0; m < kMeters; ++m) {
      const v3_param_id id = meters.id(m);
      const double value = meters.value(m);
      ASSERT_GE(value, 0.0);
      ASSERT_LE(value, 1.0);
      const double plain = Controller(plugin->controller)
                               ->normalised_parameter_to_plain(plugin->controller, id, value);
      // The lift is the highest value of the whole run, while the gain state is the last one seen.
      // The gain state starts at -1, so if that meter never arrived the check for 0 or more would
      // fail.
      if (id == static_cast<v3_param_id>(kControls)) lift = std::max(lift, plain);
      if (id == static_cast<v3_param_id>(kControls + 1)) gainState = plain;
    }
  }
  EXPECT_GT(lift, 1.0);
  EXPECT_GE(gainState, 0.0);
  EXPECT_LE(gainState, 8.0);
}

TEST_F(Vst3Test, EveryRateAndBufferSizeRunsFiniteWithoutAllocating) {
  // Rates far below and above the usual ones, one of them 14700 (44100 / 3), joined by each rate
  // in the engine's own table.
  std::vector<double> rates = {1000.0,   4000.0,   44100.0 / 3.0, 88200.0, 96000.0,
                               176400.0, 192000.0, 384000.0,      768000.0};
  for (const SupportedRate& r : SupportedRates) rates.push_back(r.rate);
  std::mt19937 random(11);
  // The sizes lie just below, at and just above 64 and 4096, where a fixed inner block would begin
  // or end, and reach 16384, the largest block that Start announces.
  std::vector<std::int32_t> sizes = {1, 2, 63, 64, 65, 480, 1024, 4095, 4096, 4097, 8192, 16384};
  for (int i = 0; i < 8; ++i) sizes.push_back(1 + static_cast<std::int32_t>(random() % 16384));
  std::vector<float> primary(16384), reference(16384), output(16384);
  const Signal signal(16384);
  for (const Variant* v : kVariants) {
    for (double rate : rates) {
      SCOPED_TRACE(std::string(v->name) + " at " + std::to_string(rate));
      auto plugin = Make(*v, rate);
      ParameterChanges changes;
      // Read once the instance and the buffers exist, so their allocations are left out and the
      // difference covers the process calls alone.
      const long before = zvk_test::AllocationCount();
      for (std::size_t b = 0; b < sizes.size(); ++b) {
        std::copy(signal.primary.begin(), signal.primary.end(), primary.begin());
        std::copy(signal.reference.begin(), signal.reference.end(), reference.begin());
        changes.Clear();
        // The values move with every call, so the plugin has parameter work to do in each counted
        // block: call 13 sends 0.3 and 6/7.
        changes.Add(ParamSensitivityPercent, static_cast<double>(b % 10) / 10.0);
        changes.Add(ParamReferenceGainDb, static_cast<double>(b % 7) / 7.0);
        ASSERT_EQ(
            plugin->Process(primary.data(), reference.data(), output.data(), sizes[b], &changes),
            V3_OK);
        for (std::int32_t k = 0; k < sizes[b]; ++k) ASSERT_TRUE(std::isfinite(output[k])) << k;
      }
#if !defined(_WIN32)
      // Only here does the count see the plugin: its operator new is the
      // test's; a Windows DLL carries its own.
      EXPECT_EQ(zvk_test::AllocationCount() - before, 0);
#else
      // Keeps the variable in use, so that the compiler does not warn about it.
      static_cast<void>(before);
#endif
    }
  }
}

TEST_F(Vst3Test, InPlaceBuffersGiveWhatSeparateOnesGive) {
  const Signal signal(static_cast<std::size_t>(kRate));
  // Uneven lengths that alternate, so that shared buffers are tried with calls of changing size.
  const std::vector<std::int32_t> buffers = Buffers({333, 64}, signal.primary.size());
  struct Case {
    const Variant* v;
    Sharing sharing;
  };
  // The mono plugin has no reference bus, so there is no case in which its output shares that
  // buffer.
  for (const Case& c :
       {Case{&kSidechain, Sharing::OutputIsPrimary}, Case{&kSidechain, Sharing::OutputIsReference},
        Case{&kMono, Sharing::OutputIsPrimary}}) {
    SCOPED_TRACE(std::string(c.v->name) +
                 (c.sharing == Sharing::OutputIsPrimary ? " primary" : " reference"));
    ExpectSameSamples(PluginOutput(*Make(*c.v), signal, buffers, kControlsSet, c.sharing),
                      PluginOutput(*Make(*c.v), signal, buffers, kControlsSet));
  }
}

TEST_F(Vst3Test, RestartingGivesAFreshEngine) {
  const Signal signal(static_cast<std::size_t>(kRate));
  // A different signal, of half the length and made for another rate, whose only purpose is to
  // leave history in the engine. If any of it survived the restart, the comparison at the end
  // would fail.
  const Signal other(static_cast<std::size_t>(kRate) / 2, 8000.0);
  const std::vector<std::int32_t> buffers = Buffers({480}, signal.primary.size());
  // Three depths of restart: processing switched off and on, the component deactivated and
  // activated, and a new set-up in between.
  enum class Restart { Processing, Activation, NewRate };
  for (const Variant* v : kVariants) {
    for (Restart restart : {Restart::Processing, Restart::Activation, Restart::NewRate}) {
      SCOPED_TRACE(std::string(v->name) + " restart " + std::to_string(static_cast<int>(restart)));
      auto plugin = Make(*v);
      // The output is dropped; the call is there to deliver the controls and to fill the engine
      // with history.
      PluginOutput(*plugin, other, Buffers({480}, other.primary.size()), kControlsSet);
      v3_component* c = Component(plugin->component);
      v3_audio_processor* p = Processor(plugin->processor);
      switch (restart) {
        case Restart::Processing:
          ASSERT_EQ(p->set_processing(plugin->processor, false), V3_OK);
          ASSERT_EQ(p->set_processing(plugin->processor, true), V3_OK);
          break;
        case Restart::Activation:
          ASSERT_EQ(c->set_active(plugin->component, false), V3_OK);
          ASSERT_EQ(c->set_active(plugin->component, true), V3_OK);
          break;
        case Restart::NewRate: {
          // A set-up may only be changed while the component is inactive, so the plugin is stopped
          // first.
          plugin->Stop();
          // Goes to another rate and back without activating in between; the last set-up is the
          // one that must count.
          for (double rate : {22050.0, kRate}) {
            v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, 4096, rate};
            ASSERT_EQ(p->setup_processing(plugin->processor, &setup), V3_OK);
          }
          // Activated directly, because Start would replace the set-up just made with its own.
          ASSERT_EQ(c->set_active(plugin->component, true), V3_OK);
          break;
        }
      }
      // The controls stay as they were set; the engine starts afresh.
      ExpectSameSamples(PluginOutput(*plugin, signal, buffers, kDefaults),
                        DirectOutput(*v, signal, buffers, kControlsSet));
    }
  }
}

TEST_F(Vst3Test, ALoadedStateContinuesLikeControlsSetByHand) {
  const Signal signal(static_cast<std::size_t>(kRate) * 2);
  const std::vector<std::int32_t> buffers = Buffers({480}, signal.primary.size());
  for (const Variant* v : kVariants) {
    SCOPED_TRACE(v->name);
    auto source = Make(*v);
    // Ten buffers, of which the first delivers the controls; the state is then saved from a plugin
    // that has been running.
    PluginOutput(*source, signal, Buffers({480}, 4800), kControlsSet);
    const std::vector<std::uint8_t> state = source->SaveState();
    ASSERT_FALSE(state.empty());

    auto loaded = Make(*v);
    ASSERT_EQ(loaded->LoadState(state), V3_OK);
    for (const Setting& s : kControlsSet) {
      EXPECT_EQ(Controller(loaded->controller)->get_parameter_normalised(loaded->controller, s.id),
                Normalised(s.id, s.value));
    }
    // Saving after loading must give the same bytes, so a session does not change by being opened
    // and saved.
    EXPECT_EQ(loaded->SaveState(), state);
    ExpectSameSamples(PluginOutput(*loaded, signal, buffers, kDefaults),
                      PluginOutput(*Make(*v), signal, buffers, kControlsSet));

    // Loaded before activation, it holds as well; and a stream that hands
    // out a few bytes per read gives the same.
    Instance early(factory(), v->id);
    MemoryStream dribble(state);
    // At most three bytes per read, so the plugin has to keep reading until the stream is at its
    // end instead of taking the first read for the whole state.
    dribble.readLimit = 3;
    ASSERT_EQ(Component(early.component)->set_state(early.component, dribble.stream()), V3_OK);
    // Activation sets every control, so it has to use the loaded values and not put the defaults
    // back.
    ASSERT_TRUE(early.Start(kRate));
    ExpectSameSamples(PluginOutput(early, signal, buffers, kDefaults),
                      DirectOutput(*v, signal, buffers, kControlsSet));
  }
}

// Each bad state is offered to the processor and to the controller, and after each one both must
// save exactly what they saved before.
TEST_F(Vst3Test, GarbageStateIsRefusedAndChangesNothing) {
  const Signal signal(static_cast<std::size_t>(kRate));
  const std::vector<std::int32_t> buffers = Buffers({480}, signal.primary.size());
  auto plugin = Make(kSidechain);
  PluginOutput(*plugin, signal, Buffers({480}, 480), kControlsSet);
  const std::vector<std::uint8_t> good = plugin->SaveState();
  ASSERT_GE(good.size(), 16u);
  const std::vector<std::uint8_t> controllerGood = plugin->SaveControllerState();

  // The first entry is an empty state; the loop below depends on it, as that is the one case the
  // controller's own state accepts.
  std::vector<std::vector<std::uint8_t>> garbage = {{}};
  // The good state cut off after 1, 4, 7 and so on bytes, always short of its full length.
  for (std::size_t n = 1; n < good.size(); n += 3)
    garbage.emplace_back(good.begin(), good.begin() + n);
  std::mt19937 random(3);
  for (std::size_t n : {4u, 64u, 76u, 4096u}) {
    std::vector<std::uint8_t> bytes(n);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    garbage.push_back(bytes);
  }
  // Returns a copy of the good state with one piece of its text exchanged. The piece has to be
  // there, so a change of the state's wording fails the test instead of quietly testing nothing.
  const auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text(good.begin(), good.end());
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    return std::vector<std::uint8_t>(text.begin(), text.end());
  };
  // These four are well formed but for one thing each: another format number, a value above its
  // range, a value below its range, and text after the end mark.
  garbage.push_back(replaced("zvktech-state 1", "zvktech-state 2"));
  garbage.push_back(replaced("ceiling-percent 70", "ceiling-percent 101"));
  garbage.push_back(replaced("limiter-enable 0", "limiter-enable -1"));
  garbage.push_back(replaced("end\n", "end\nmore"));
  std::vector<std::uint8_t> longer = good;
  // The good text followed by spaces up to 8192 bytes: valid at the start, yet refused for what
  // comes after.
  longer.resize(8192, ' ');
  garbage.push_back(longer);

  for (std::size_t i = 0; i < garbage.size(); ++i) {
    SCOPED_TRACE("garbage " + std::to_string(i) + " of " + std::to_string(garbage[i].size()) +
                 " bytes");
    EXPECT_NE(plugin->LoadState(garbage[i]), V3_OK);
    // Each call gets a new stream, since reading moves the position and a used one would look
    // empty.
    MemoryStream stream(garbage[i]);
    EXPECT_NE(
        Controller(plugin->controller)->set_component_state(plugin->controller, stream.stream()),
        V3_OK);
    // The controller's own state, as a session saved before it held one
    // hands back empty: that is taken and changes nothing.
    MemoryStream own(garbage[i]);
    // Accepted exactly when the bytes are empty: one comparison covers both the refusals and the
    // exception.
    EXPECT_EQ(Controller(plugin->controller)->set_state(plugin->controller, own.stream()) == V3_OK,
              garbage[i].empty());
    // Checked inside the loop, so a state that slipped through is named by its number in the
    // trace.
    ASSERT_EQ(plugin->SaveState(), good);
    ASSERT_EQ(plugin->SaveControllerState(), controllerGood);
  }
  EXPECT_NE(Component(plugin->component)->set_state(plugin->component, nullptr), V3_OK);
  // Still the controls set before, from a fresh engine.
  Processor(plugin->processor)->set_processing(plugin->processor, false);
  Processor(plugin->processor)->set_processing(plugin->processor, true);
  ExpectSameSamples(PluginOutput(*plugin, signal, buffers, kDefaults),
                    DirectOutput(kSidechain, signal, buffers, kControlsSet));
}

// Sends random sizes, samples, parameter ids and values, with impossible ones mixed in. Every call
// must succeed and every output sample must be finite.
TEST_F(Vst3Test, ParameterAndSampleFuzzingKeepsTheOutputFinite) {
  const char* seconds = std::getenv("ZVK_VST3_FUZZ_SECONDS");
  // Text that is not a number reads as 0 seconds; then no round runs, and the check at the end
  // fails rather than passing without a test.
  const double limit = seconds != nullptr ? std::atof(seconds) : 20.0;
  const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             -1e300,
                             -0.5,
                             1.5,
                             1e300};
  // The seed is fixed but the run is limited by time, so a faster machine or a longer limit gets
  // further along the same sequence.
  std::mt19937 random(2024);
  std::vector<float> primary(16384), reference(16384), output(16384);
  const auto start = std::chrono::steady_clock::now();
  long calls = 0;
  // The clock is read between rounds, so a round that has begun makes all its 200 calls and the
  // test may run somewhat past the limit.
  for (int round = 0;
       std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < limit;
       ++round) {
    const Variant& v = *kVariants[round % 2];
    // Whole rates from 1000 to 100999, most of them none that audio hardware uses.
    auto plugin = Make(v, 1000.0 + random() % 100000);
    for (int b = 0; b < 200; ++b, ++calls) {
      // One call in four draws from the full range up to 16384 frames, the others from 1 to 600,
      // so that small blocks are the common case.
      const auto n =
          static_cast<std::int32_t>(random() % 4 == 0 ? 1 + random() % 16384 : 1 + random() % 600);
      for (std::int32_t k = 0; k < n; ++k) {
        // The primary stays within full scale; the reference goes to twice that.
        primary[k] = std::uniform_real_distribution<float>(-1.0f, 1.0f)(random);
        reference[k] = std::uniform_real_distribution<float>(-2.0f, 2.0f)(random);
      }
      // Now and then a sample no signal should hold, in either input.
      if (random() % 16 == 0) {
        // Not a number, infinity, a huge value, and one so small that a float can hold it only as
        // a subnormal.
        const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), -1e30f, 1e-40f};
        float* target = random() % 2 ? primary.data() : reference.data();
        // The index stays below n, so the bad sample lies in the part of the buffer that this call
        // hands over.
        target[random() % n] = bad[random() % 4];
      }
      ParameterChanges changes;
      for (int c = static_cast<int>(random() % 5); c > 0; --c) {
        // One change in eight goes either to the bypass or to an id from 0 to 1999, which also
        // reaches the meters, the program change and ids that no parameter has. The rest go to the
        // module's controls.
        const v3_param_id id = random() % 8 == 0 ? (random() % 2 ? kBypass : random() % 2000)
                                                 : random() % kEngineParameterCount;
        const double value = random() % 3 == 0
                                 ? specials[random() % 7]
                                 : std::uniform_real_distribution<double>(0, 1)(random);
        // The offset lies within the block, from 0 to n - 1. The same id may come up twice in one
        // list.
        changes.Add(id, value, static_cast<std::int32_t>(random() % n));
      }
      // Bad values and unknown ids must not make the call itself fail.
      ASSERT_EQ(plugin->Process(primary.data(), reference.data(), output.data(), n, &changes),
                V3_OK);
      for (std::int32_t k = 0; k < n; ++k)
        ASSERT_TRUE(std::isfinite(output[k])) << "call " << calls;
    }
  }
  EXPECT_GT(calls, 0);
}

}  // namespace
