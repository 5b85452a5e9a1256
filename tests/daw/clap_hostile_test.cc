// The .clap plugins under a hostile host: ports with more channels or more
// ports than declared, missing and null buffers, state streams that take
// and give pieces or fail, damaged states, ids out of range, plugins that do
// not exist, rates the module cannot run at, events the plugins do not use,
// many live instances, and instances made while another processes. Each
// answer is checked, and the output against a well-behaved host's.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "plugins/daw/daw_parameters.h"
#include "plugins/daw/daw_state.h"
#include "tests/daw/clap_host.h"
#include "tests/daw/daw_test_signal.h"

#if defined(_WIN32)
#include <io.h>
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

// `file` is the module to load, `id` is what its factory is asked for, and `sidechain` says
// whether the plugin declares a second input port.
struct PluginCase {
  const char* file;
  const char* id;
  bool sidechain;
};
// The position in this table is also the slot in `libraries`, so a new entry needs a bigger array
// there. The id test also takes entries 0 and 1 as each other's foreign plugin.
constexpr PluginCase kPlugins[] = {
    {"zvktech-sidechain.clap", "com.zvktech.leveller.sidechain", true},
    {"zvktech-mono.clap", "com.zvktech.leveller.mono", false},
};

// On Windows the plugins are looked for beside the test program: "C:\t\a.exe" is cut after its
// last separator to "C:\t\" and the file name added. Elsewhere the build supplies the directory.
std::string PluginPath(const char* file) {
#if defined(_WIN32)
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::string path(self, self + length);
  return path.substr(0, path.find_last_of("\\/") + 1) + file;
#else
  return std::string(ZVK_CLAP_DIR) + "/" + file;
#endif
}

// Loaded once, closed before the program exits, as a DAW does.
std::unique_ptr<ClapLibrary> libraries[2];
class LibraryEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    // Runs after the last test, when the instances are gone, as the tests hold them in local
    // variables. Left to static destruction, the unload would happen at a less certain point of
    // the exit.
    for (auto& library : libraries) library.reset();
  }
};
// Registered during static initialisation, so it is in place before the tests run. GoogleTest owns
// the object and deletes it.
[[maybe_unused]] ::testing::Environment* const kLibraryEnvironment =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

const ClapLibrary& Library(const PluginCase& plugin) {
  // The index comes from pointer arithmetic, so `plugin` has to be a reference into kPlugins; a
  // copy of an entry would give a meaningless slot. Loading waits for the first use, and later
  // tests share the module.
  auto& library = libraries[&plugin - kPlugins];
  if (library == nullptr) {
    std::string error;
    library = ClapLibrary::Load(PluginPath(plugin.file), &error);
    if (library == nullptr) ADD_FAILURE() << error;
  }
  return *library;
}

// Gives an instance ready to process blocks of up to 4096 frames, the longest the tests send. The
// checks are EXPECT because ASSERT cannot be used in a function that returns a value.
std::unique_ptr<ClapInstance> Active(const PluginCase& plugin, double rate = 48000) {
  auto instance = ClapInstance::Create(Library(plugin));
  EXPECT_NE(instance, nullptr);
  if (instance != nullptr) {
    EXPECT_TRUE(instance->Activate(rate, 4096));
  }
  return instance;
}

// The settings behind nearly all output comparisons. Tests look for the input gain of -20 by
// number, and kEarlierState holds these same values as text, so a change here has to be made there
// too.
zvk_daw::ControlValues SetByHand() {
  zvk_daw::ControlValues controls = zvk_daw::DefaultControlValues();
  controls[ParamSensitivityPercent] = 95;
  controls[ParamReferenceGainDb] = 30;
  controls[ParamExtraBandEnable] = 1;
  controls[ParamInputGainDb] = -20;
  controls[ParamReferenceDivisor] = 7;
  return controls;
}

std::vector<ParamChange> ChangesFor(const zvk_daw::ControlValues& controls) {
  std::vector<ParamChange> changes;
  for (std::uint32_t id = 0; id < controls.size(); ++id) {
    // A control's index is its parameter id, but the host's value may differ from the stored one.
    // The engine control is turned round: engine-enable 0 in the saved text goes with dpf_bypass
    // 1. The list has to stay within the 64 events the test host sends per call.
    changes.push_back({id, zvk_daw::HostValue(id, controls[id])});
  }
  return changes;
}

void ExpectSameBits(const std::vector<float>& a, const std::vector<float>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    // Comparing bits tells 0.0 from -0.0 and lets equal NaN patterns match, which == would not.
    // The ASSERT leaves this helper at the first differing frame, but the calling test goes on.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(a[k]), std::bit_cast<std::uint32_t>(b[k]))
        << "frame " << k;
  }
}

// A well-behaved host's output: both inputs as given, the settings with the
// first block.
std::vector<float> WellBehaved(const PluginCase& plugin, const std::vector<float>& main,
                               const std::vector<float>& sidechain,
                               const std::vector<std::uint32_t>& blocks) {
  // A new instance per call, so no history from an earlier run gets into the reference. The blocks
  // have to add up to the signal's length, or the tail of the output stays zero.
  auto instance = Active(plugin);
  std::vector<float> out(main.size());
  std::size_t at = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    EXPECT_TRUE(instance->Process(main.data() + at, sidechain.data() + at, out.data() + at,
                                  blocks[b],
                                  b == 0 ? ChangesFor(SetByHand()) : std::vector<ParamChange>{}));
    at += blocks[b];
  }
  return out;
}

// Events of any kind, handed over as they are.
struct RawEvents {
  // Borrowed pointers: the events have to outlive the list. An entry may be null, which one test
  // uses on purpose.
  std::vector<const clap_event_header_t*> events;
  static std::uint32_t Size(const clap_input_events_t* list) {
    return static_cast<std::uint32_t>(static_cast<const RawEvents*>(list->ctx)->events.size());
  }
  static const clap_event_header_t* Get(const clap_input_events_t* list, std::uint32_t index) {
    return static_cast<const RawEvents*>(list->ctx)->events[index];
  }
  // The list points back at this object, so it has to stay in place while the list is in use.
  clap_input_events_t List() const { return {const_cast<RawEvents*>(this), Size, Get}; }
};

// Returned by value so that a test can damage the header afterwards, for instance with a foreign
// space or a size that is too small.
clap_event_param_value_t ValueEvent(clap_id id, double value) {
  clap_event_param_value_t event{};
  event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  event.param_id = id;
  event.note_id = -1;
  event.port_index = -1;
  event.channel = -1;
  event.key = -1;
  event.value = value;
  return event;
}

// One process call exactly as a hostile host sets it up.
clap_process_status RawProcess(const clap_plugin_t* plugin, const clap_audio_buffer_t* inputs,
                               std::uint32_t inputCount, clap_audio_buffer_t* outputs,
                               std::uint32_t outputCount, std::uint32_t frames,
                               const clap_input_events_t* events) {
  // The zeroed struct leaves the transport and the output event list null, so these calls also
  // show that the plugin copes without either.
  clap_process_t process{};
  process.steady_time = -1;
  process.frames_count = frames;
  process.audio_inputs = inputs;
  process.audio_inputs_count = inputCount;
  process.audio_outputs = outputs;
  process.audio_outputs_count = outputCount;
  process.in_events = events;
  // The status is handed back unchanged, unlike ClapInstance::Process, which folds it into a bool.
  return plugin->process(plugin, &process);
}

// The settings as raw events, for the first block of a raw run.
struct SettingEvents {
  std::vector<clap_event_param_value_t> values;
  RawEvents raw;
  SettingEvents() {
    for (const ParamChange& change : ChangesFor(SetByHand())) {
      values.push_back(ValueEvent(change.id, change.value));
    }
    // A second loop, because push_back may move `values` while it grows; header addresses taken in
    // the first loop could dangle. Copying this struct would leave the pointers aimed at the
    // original's values.
    for (const auto& value : values) raw.events.push_back(&value.header);
  }
};

// Block lengths of a usual size, an odd one and the maximum given to Activate. A length above 4096
// would break that promise and overrun the spare buffers.
const std::vector<std::uint32_t> kBlocks = daw_test::Blocks({480, 37, 4096}, 48000);

// More channels on a port than declared, and more ports: channel 0 of the
// declared ports is read and written, the rest never touched, and the
// instance stays whole (its state saves and loads afterwards).
TEST(ClapHostile, PortsWithMoreChannelsOrMorePortsThanDeclared) {
  struct Layout {
    const char* name;
    std::uint32_t inputPorts, inputChannels, outputPorts, outputChannels;
  };
  const Layout layouts[] = {{"8 channels everywhere", 2, 8, 1, 8},
                            {"3 input ports", 3, 1, 1, 1},
                            {"3 input ports of 8 channels, 2 outputs", 3, 8, 2, 8},
                            {"2 output ports", 2, 1, 2, 1}};
  const Signal signal(48000, 48000);
  for (const PluginCase& plugin : kPlugins) {
    const std::vector<float> expected = WellBehaved(plugin, signal.main, signal.sidechain, kBlocks);
    for (const Layout& layout : layouts) {
      SCOPED_TRACE(std::string(plugin.file) + ": " + layout.name);
      auto instance = Active(plugin);
      std::vector<float> main = signal.main, sidechain = signal.sidechain, out(main.size());
      // The spare input is 0.25 and not zero, so a plugin that mixes in an undeclared channel
      // gives a different output. The spare output has room for 8 channels of 4096 frames.
      std::vector<float> spare(4096 * 8, 0.25f), spareOut(4096 * 8);
      // One flat array holds the channel pointers of all ports: with 3 ports of 8 channels, port 1
      // starts at entry 8 of 24. The port structs point into it, so it must not be resized; the
      // block loop just refills it.
      std::vector<float*> inputChannels(layout.inputPorts * layout.inputChannels);
      std::vector<float*> outputChannels(layout.outputPorts * layout.outputChannels);
      std::vector<clap_audio_buffer_t> inputs(layout.inputPorts), outputs(layout.outputPorts);
      for (std::uint32_t p = 0; p < layout.inputPorts; ++p) {
        inputs[p] = {&inputChannels[p * layout.inputChannels], nullptr, layout.inputChannels, 0, 0};
      }
      for (std::uint32_t p = 0; p < layout.outputPorts; ++p) {
        outputs[p] = {&outputChannels[p * layout.outputChannels], nullptr, layout.outputChannels, 0,
                      0};
      }
      SettingEvents settings;
      const clap_input_events_t first = settings.raw.List();
      const RawEvents none;
      const clap_input_events_t rest = none.List();
      std::size_t at = 0;
      for (std::size_t b = 0; b < kBlocks.size(); ++b) {
        // All entries go to the spare buffers first, then the three real channels are put over
        // them. The order matters, as the fill would wipe the real ones.
        for (std::size_t c = 0; c < inputChannels.size(); ++c) inputChannels[c] = spare.data();
        for (std::size_t c = 0; c < outputChannels.size(); ++c) {
          // Channels of a second output port share the areas of the first: entry 9 writes where
          // entry 1 does. Nobody reads them back, so the overlap does no harm.
          outputChannels[c] = spareOut.data() + 4096 * (c % 8);
        }
        inputChannels[0] = main.data() + at;
        // The first channel of port 1: entry 8 with 8 channels per port, entry 1 with one. For the
        // mono plugin this is an undeclared port, and its expected output shows that it is
        // ignored.
        inputChannels[layout.inputChannels] = sidechain.data() + at;
        outputChannels[0] = out.data() + at;
        ASSERT_EQ(RawProcess(instance->plugin(), inputs.data(), layout.inputPorts, outputs.data(),
                             layout.outputPorts, kBlocks[b], b == 0 ? &first : &rest),
                  CLAP_PROCESS_CONTINUE);
        at += kBlocks[b];
      }
      ExpectSameBits(out, expected);
      // Writes past the plugin's own arrays could leave the sound right and still damage the
      // instance, so its state and a value are checked as well.
      const std::string state = instance->SaveState();
      ASSERT_FALSE(state.empty());
      EXPECT_TRUE(instance->LoadState(state));
      EXPECT_EQ(instance->Value(ParamInputGainDb), -20.0);
    }
  }
}

// Buffers missing at every level. A missing input is silence and the
// output is written; a missing output leaves nothing to write, and the
// next call goes on as if the block had not been.
TEST(ClapHostile, MissingBuffersAreSilenceAndTheOutputIsWritten) {
  // Names the inputs that count as silent, which picks the zeros or the signal for the reference
  // run.
  enum class Missing { Nothing, Main, Sidechain, Both };
  struct Case {
    const char* name;
    Missing silent;  // what the output must sound like
    // Gets the port array and its count separately so that a case can make them disagree.
    void (*spoil)(std::vector<clap_audio_buffer_t>& inputs, std::uint32_t& inputCount);
  };
  // Most cases change one thing in an otherwise good call. Clearing the array leaves the count as
  // it was, so ports are announced with a null array behind them.
  const Case cases[] = {
      {"no sidechain port", Missing::Sidechain, [](auto&, std::uint32_t& count) { count = 1; }},
      {"no input ports", Missing::Both, [](auto&, std::uint32_t& count) { count = 0; }},
      {"input array null", Missing::Both, [](auto& inputs, std::uint32_t&) { inputs.clear(); }},
      {"sidechain data32 null", Missing::Sidechain,
       [](auto& inputs, std::uint32_t&) { inputs[1].data32 = nullptr; }},
      {"sidechain channel null", Missing::Sidechain,
       [](auto& inputs, std::uint32_t&) { inputs[1].data32[0] = nullptr; }},
      {"sidechain of 0 channels", Missing::Sidechain,
       [](auto& inputs, std::uint32_t&) { inputs[1].channel_count = 0; }},
      {"main data32 null", Missing::Main,
       [](auto& inputs, std::uint32_t&) { inputs[0].data32 = nullptr; }},
      {"main in 64-bit samples only", Missing::Main,
       [](auto& inputs, std::uint32_t&) {
         // Static because the process call reads it after the lambda has returned.
         static double* unused[1] = {nullptr};
         inputs[0].data64 = unused;
         inputs[0].data32 = nullptr;
       }},
  };
  const Signal signal(48000, 48000);
  const std::vector<float> zeros(signal.main.size(), 0.0f);
  for (const PluginCase& plugin : kPlugins) {
    for (const Case& c : cases) {
      // The mono plugin reads no sidechain: those cases are its plain run.
      Missing silent = c.silent;
      if (!plugin.sidechain) {
        // So "no input ports" becomes a run with just the main input silent, and "sidechain
        // channel null" has to match the full signal.
        if (silent == Missing::Sidechain) silent = Missing::Nothing;
        if (silent == Missing::Both) silent = Missing::Main;
      }
      SCOPED_TRACE(std::string(plugin.file) + ": " + c.name);
      const bool mainSilent = silent == Missing::Main || silent == Missing::Both;
      const bool sidechainSilent = silent == Missing::Sidechain || silent == Missing::Both;
      const std::vector<float> expected =
          WellBehaved(plugin, mainSilent ? zeros : signal.main,
                      sidechainSilent ? zeros : signal.sidechain, kBlocks);
      auto instance = Active(plugin);
      // Filled with NaN so that a frame the plugin fails to write cannot pass for silence.
      std::vector<float> out(signal.main.size(), std::numeric_limits<float>::quiet_NaN());
      SettingEvents settings;
      const clap_input_events_t first = settings.raw.List();
      std::size_t at = 0;
      for (std::size_t b = 0; b < kBlocks.size(); ++b) {
        // Built anew for each block, since the null channel case writes its nullptr into this very
        // array.
        float* channels[2] = {const_cast<float*>(signal.main.data()) + at,
                              const_cast<float*>(signal.sidechain.data()) + at};
        std::vector<clap_audio_buffer_t> inputs = {{&channels[0], nullptr, 1, 0, 0},
                                                   {&channels[1], nullptr, 1, 0, 0}};
        std::uint32_t inputCount = plugin.sidechain ? 2 : 1;
        c.spoil(inputs, inputCount);
        if (!plugin.sidechain) inputCount = std::min(inputCount, 1u);
        float* output = out.data() + at;
        clap_audio_buffer_t outputs = {&output, nullptr, 1, 0, 0};
        // A null event list, too, on the later blocks.
        ASSERT_EQ(RawProcess(instance->plugin(), inputs.empty() ? nullptr : inputs.data(),
                             inputCount, &outputs, 1, kBlocks[b], b == 0 ? &first : nullptr),
                  CLAP_PROCESS_CONTINUE);
        at += kBlocks[b];
      }
      ExpectSameBits(out, expected);
    }

    SCOPED_TRACE(std::string(plugin.file) + ": missing outputs");
    auto instance = Active(plugin);
    float* channels[2] = {const_cast<float*>(signal.main.data()),
                          const_cast<float*>(signal.sidechain.data())};
    const clap_audio_buffer_t inputs[2] = {{&channels[0], nullptr, 1, 0, 0},
                                           {&channels[1], nullptr, 1, 0, 0}};
    float* nowhere = nullptr;
    // Three ways to lack an output: a null channel, a null channel array and a port without
    // channels. The calls before the loop add a null port array with a count of 1 and of 0.
    clap_audio_buffer_t nullChannel = {&nowhere, nullptr, 1, 0, 0};
    clap_audio_buffer_t nullArray = {nullptr, nullptr, 1, 0, 0};
    clap_audio_buffer_t noChannels = {&nowhere, nullptr, 0, 0, 0};
    const RawEvents none;
    const clap_input_events_t events = none.List();
    const std::uint32_t inputCount = plugin.sidechain ? 2 : 1;
    EXPECT_EQ(RawProcess(instance->plugin(), inputs, inputCount, nullptr, 1, 480, &events),
              CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(RawProcess(instance->plugin(), inputs, inputCount, nullptr, 0, 480, &events),
              CLAP_PROCESS_CONTINUE);
    for (clap_audio_buffer_t* output : {&nullChannel, &nullArray, &noChannels}) {
      EXPECT_EQ(RawProcess(instance->plugin(), inputs, inputCount, output, 1, 480, &events),
                CLAP_PROCESS_CONTINUE);
    }
    // Nothing ran: the instance continues as a fresh one.
    std::vector<float> out(signal.main.size());
    std::size_t at = 0;
    for (std::size_t b = 0; b < kBlocks.size(); ++b) {
      // The five calls above offered 480 frames each. Had the plugin run them, 2400 frames of
      // signal would be in its history and this output would differ from the fresh instance's.
      instance->Process(signal.main.data() + at, signal.sidechain.data() + at, out.data() + at,
                        kBlocks[b], b == 0 ? ChangesFor(SetByHand()) : std::vector<ParamChange>{});
      at += kBlocks[b];
    }
    ExpectSameBits(out, WellBehaved(plugin, signal.main, signal.sidechain, kBlocks));
  }
}

// A host stream that takes at most `piece` bytes per call, and fails (or
// stops taking anything) once `limit` bytes are in.
struct Sink {
  std::string bytes;
  std::size_t piece;
  std::size_t limit;
  std::int64_t answerAtLimit;  // -1 an error, 0 nothing taken
  std::int64_t extra = 0;      // claimed beyond what was asked
  static std::int64_t Write(const clap_ostream_t* stream, const void* buffer, std::uint64_t size) {
    Sink& sink = *static_cast<Sink*>(stream->ctx);
    // The limit is tested before anything is taken, so a limit of 0 fails the very first write.
    if (sink.bytes.size() >= sink.limit) return sink.answerAtLimit;
    // With piece 7 and limit 100, large enough writes take 7 bytes fourteen times, then the last
    // 2; the call after that gets answerAtLimit.
    const std::size_t count = std::min<std::size_t>(
        {static_cast<std::size_t>(size), sink.piece, sink.limit - sink.bytes.size()});
    sink.bytes.append(static_cast<const char*>(buffer), count);
    // `extra` makes the claim larger than what was kept. For an offer of 722 bytes in pieces of 7,
    // claims of 12 reach 720 after sixty calls; then 2 are offered and 7 claimed, which the plugin
    // has to notice.
    return static_cast<std::int64_t>(count) + sink.extra;
  }
};

// A host stream that gives at most `piece` bytes per call, and an error
// (or a claim of more than asked) once `limit` bytes are out.
struct Source {
  // With the defaults, bytes alone make a well-behaved stream: it gives pieces of 100 and then 0
  // at the end.
  std::string bytes;
  std::size_t piece = 100;
  std::size_t limit = std::string::npos;
  std::int64_t answerAtLimit = -1;
  std::size_t read = 0;
  static std::int64_t Read(const clap_istream_t* stream, void* buffer, std::uint64_t size) {
    Source& source = *static_cast<Source*>(stream->ctx);
    // A positive answer here is a lie: nothing has been put into the buffer. The reader has to
    // compare the count with what it asked for before using it.
    if (source.read >= source.limit) return source.answerAtLimit;
    const std::size_t count =
        std::min<std::size_t>({static_cast<std::size_t>(size), source.piece,
                               source.bytes.size() - source.read, source.limit - source.read});
    std::memcpy(buffer, source.bytes.data() + source.read, count);
    source.read += count;
    return static_cast<std::int64_t>(count);
  }
};

// Goes to the plugin's state extension directly, because ClapInstance::SaveState has its own
// stream that takes everything.
bool Save(const ClapInstance& instance, Sink* sink) {
  const clap_ostream_t stream{sink, Sink::Write};
  return instance.state()->save(instance.plugin(), &stream);
}

// The source remembers how far it was read, so loading from the same one again would start where
// the last load stopped.
bool Load(const ClapInstance& instance, Source* source) {
  const clap_istream_t stream{source, Source::Read};
  return instance.state()->load(instance.plugin(), &stream);
}

// Saving loops over a stream's partial writes, and says false when the
// stream fails, stops taking bytes, or claims more than it was given.
TEST(ClapHostile, SavingThroughAStreamThatTakesPiecesOrFails) {
  for (const PluginCase& plugin : kPlugins) {
    SCOPED_TRACE(plugin.file);
    auto instance = Active(plugin);
    instance->Flush(ChangesFor(SetByHand()));
    const std::string whole = instance->SaveState();
    // Makes sure that the limit of 100 bytes falls inside the state and that small pieces need
    // many calls.
    ASSERT_GT(whole.size(), 500u);
    for (std::size_t piece : {1u, 7u, 100u, 4096u}) {
      // 1 forces a call per byte, and the larger pieces leave remainders of different lengths. The
      // bytes have to match the plain save in every case, so a repeated or skipped piece shows up.
      Sink sink{"", piece, std::string::npos, -1};
      EXPECT_TRUE(Save(*instance, &sink)) << piece;
      EXPECT_EQ(sink.bytes, whole) << piece;
      auto loaded = Active(plugin);
      EXPECT_TRUE(loaded->LoadState(sink.bytes));
      EXPECT_EQ(loaded->Value(ParamInputGainDb), -20.0);
    }
    struct Failing {
      const char* name;
      Sink sink;
    };
    // The values are bytes, piece, limit, answer at the limit and extra. The full stream case
    // accepts all but one byte, so a plugin that ignores the result of its last write is caught.
    Failing failing[] = {{"an error after 100 bytes", {"", 7, 100, -1}},
                         {"an error at once", {"", 7, 0, -1}},
                         {"nothing taken after 100 bytes", {"", 7, 100, 0}},
                         {"a full stream at the last byte", {"", 1000, whole.size() - 1, -1}},
                         {"more taken than given", {"", 7, std::string::npos, -1, 5}}};
    for (Failing& f : failing) {
      EXPECT_FALSE(Save(*instance, &f.sink)) << f.name;
    }
  }
}

// The layout earlier builds saved, byte for byte: projects hold it.
const std::string kEarlierState(
    "__dpf_state_begin__\0"
    "zvktech-state\0"
    "zvktech-state 1\nengine-enable 0\ninput-gain-db -20\npost-gain-db 0\nbypass-gain-db "
    "0\nextra-band-enable 1\nlimiter-enable 1\nfixed-mix-percent 100\ndetector-enable "
    "1\nsensitivity-percent 95\nceiling-percent 88\nmix-offset-percent 0\nreference-gain-db "
    "30\nreference-analysis-enable 1\nprimary-analysis-enable 1\nreference-divisor 7\nend\n\0"
    "__dpf_state_end__\0"
    "__dpf_parameters_begin__\0"
    "dpf_bypass\0"
    "1\0"
    "input_gain_db\0"
    "-20\0"
    "post_gain_db\0"
    "0\0"
    "bypass_gain_db\0"
    "0\0"
    "extra_band_enable\0"
    "1\0"
    "limiter_enable\0"
    "1\0"
    "fixed_mix_percent\0"
    "100\0"
    "detector_enable\0"
    "1\0"
    "sensitivity_percent\0"
    "95\0"
    "ceiling_percent\0"
    "88\0"
    "mix_offset_percent\0"
    "0\0"
    "reference_gain_db\0"
    "30\0"
    "reference_analysis_enable\0"
    "1\0"
    "primary_analysis_enable\0"
    "1\0"
    "reference_divisor\0"
    "7\0"
    "__dpf_parameters_end__\0"
    "\xfe\0",
    722);

// The saved text has engine-enable 0, which SetByHand leaves alone; the other controls agree with
// it.
zvk_daw::ControlValues EarlierControls() {
  zvk_daw::ControlValues controls = SetByHand();
  controls[ParamEngineEnable] = 0;
  return controls;
}

void ExpectControls(const ClapInstance& instance, const zvk_daw::ControlValues& controls) {
  for (std::uint32_t id = 0; id < zvk_daw::kControlCount; ++id) {
    // Exact equality on purpose: the values have to come back unrounded. Both sides are on the
    // host's scale, so the engine control is compared as bypass.
    ASSERT_EQ(instance.Value(id), zvk_daw::HostValue(id, controls[id])) << "id " << id;
  }
}

TEST(ClapHostile, AStateOfEarlierBuildsLoadsAndSavesTheSameBytes) {
  for (const PluginCase& plugin : kPlugins) {
    SCOPED_TRACE(plugin.file);
    auto instance = Active(plugin);
    // One byte per read, the hardest split, since names, values and markers all arrive broken up.
    Source source{kEarlierState, 1};
    ASSERT_TRUE(Load(*instance, &source));
    ExpectControls(*instance, EarlierControls());
    EXPECT_EQ(instance->SaveState(), kEarlierState);
  }
}

// Whole or not at all, and the answer says which: every cut of a good
// state, one byte more, changed bytes, the two sections disagreeing,
// garbage, a stream that fails or overruns, and one far too long.
TEST(ClapHostile, AStateAppliesWholeOrNotAtAllAndSaysWhich) {
  using namespace std::string_literals;
  struct Damaged {
    std::string name;
    Source source;
  };
  std::vector<Damaged> damaged;
  // Runs from an empty stream to one that lacks just the final byte. Each cut ends with an
  // ordinary end of stream, not an error, so the plugin has to see from the content that it is
  // incomplete.
  for (std::size_t cut = 0; cut < kEarlierState.size(); ++cut) {
    damaged.push_back({"cut at " + std::to_string(cut), {kEarlierState.substr(0, cut)}});
  }
  damaged.push_back({"a byte more", {kEarlierState + '\0'}});
  // Changes the first match at or after `after`. The text has to be there: when find fails,
  // replace throws and the test ends with an exception.
  const auto replaced = [](std::string from, std::string to, std::size_t after = 0) {
    std::string bytes = kEarlierState;
    bytes.replace(bytes.find(from, after), from.size(), to);
    return bytes;
  };
  // The input gain appears in both sections. Searching from here alters the second one alone, so
  // the text says -20 while the parameter list says -2.
  const std::size_t parameters = kEarlierState.find("__dpf_parameters_begin__");
  damaged.push_back({"sections disagree", {replaced("-20", "-2", parameters)}});
  // The s suffix keeps the NUL inside the literal; as a plain C string it would end there and the
  // replacement would miss the value.
  damaged.push_back({"bypass disagrees", {replaced("dpf_bypass\0"s + "1", "dpf_bypass\0"s + "0")}});
  // Takes out the name and its value together, so the remaining pairs still line up and the fault
  // is purely a missing control.
  damaged.push_back({"a control missing", {replaced("post_gain_db\0"s + "0\0"s, "")}});
  damaged.push_back({"a value out of range", {replaced("-20", "-200")}});
  damaged.push_back({"another version", {replaced("zvktech-state 1", "zvktech-state 2")}});
  damaged.push_back({"no terminator", {replaced("\xfe", "\xff")}});
  damaged.push_back({"nothing", {""}});
  damaged.push_back({"one NUL", {std::string(1, '\0')}});
  // Cuts out the inner text through its "end" line, without the section markers around it: valid
  // content in the wrong wrapping.
  const std::size_t text = kEarlierState.find("zvktech-state 1");
  damaged.push_back(
      {"the bare text", {kEarlierState.substr(text, kEarlierState.find("end\n") + 4 - text)}});
  damaged.push_back({"10 MB", {std::string(10 << 20, 'x')}});
  // The fixed seed gives the same bytes on each run, so a failure can be repeated. Lengths lie
  // between 1 and 2000.
  std::mt19937 random(11);
  for (int i = 0; i < 20; ++i) {
    std::string bytes(1 + random() % 2000, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    damaged.push_back({"random " + std::to_string(i), {bytes}});
  }
  // 400 of the 722 bytes arrive in good order before the error, so a plugin that applies values
  // while it reads would be caught.
  damaged.push_back({"a read error midway", {kEarlierState, 100, 400, -1}});
  damaged.push_back({"more given than asked", {kEarlierState, 100, 400, 1 << 20}});

  for (const PluginCase& plugin : kPlugins) {
    SCOPED_TRACE(plugin.file);
    auto target = Active(plugin);
    // Settings that a partly applied state would disturb: kEarlierState has a ceiling of 88 and an
    // input gain of -20. The host sends bypass 1, which is stored as engine-enable 0 below.
    target->Flush({{ParamCeilingPercent, 40.0}, {ParamEngineEnable, 1.0}});
    zvk_daw::ControlValues before = zvk_daw::DefaultControlValues();
    before[ParamCeilingPercent] = 40;
    before[ParamEngineEnable] = 0;
    for (Damaged& d : damaged) {
      SCOPED_TRACE(d.name);
      // A copy, because loading advances the read position and the second plugin needs the stream
      // from its start.
      Source source = d.source;
      ASSERT_FALSE(Load(*target, &source));
      // Checked after each load on the same instance, so the name in the trace is that of the
      // damage that got through.
      ExpectControls(*target, before);
    }
  }
}

// Every live instance resets to a fresh state, the 257th and later as the
// first.
TEST(ClapHostile, EveryInstanceResetsHoweverManyAreLive) {
  const PluginCase& plugin = kPlugins[0];
  const Signal signal(9600, 48000);
  const auto blocks = daw_test::Blocks({480}, signal.main.size());
  const std::vector<float> fresh = WellBehaved(plugin, signal.main, signal.sidechain, blocks);
  // Keeps all 300 instances alive until the end of the test; destroying them as it goes would
  // never get past the first few.
  std::vector<std::unique_ptr<ClapInstance>> live;
  for (int i = 0; i < 300; ++i) {
    live.push_back(Active(plugin));
    ASSERT_NE(live.back(), nullptr);
  }
  // Instances 1, 256, 257 and 300: the two ends and both sides of the 256 boundary.
  for (std::size_t i : {0u, 255u, 256u, 299u}) {
    SCOPED_TRACE("instance " + std::to_string(i + 1));
    ClapInstance& instance = *live[i];
    std::vector<float> out(signal.main.size());
    // The first pass fills the instance with history, and the reset has to remove it. The second
    // pass overwrites `out`, so the comparison sees what came after the reset.
    for (int pass = 0; pass < 2; ++pass) {
      std::size_t at = 0;
      for (std::size_t b = 0; b < blocks.size(); ++b) {
        instance.Process(signal.main.data() + at, signal.sidechain.data() + at, out.data() + at,
                         blocks[b], b == 0 ? ChangesFor(SetByHand()) : std::vector<ParamChange>{});
        at += blocks[b];
      }
      instance.plugin()->reset(instance.plugin());
    }
    ExpectSameBits(out, fresh);
  }
}

// Ids past the table, plugins that do not exist, factories and hosts of
// another kind: false or null, never a made-up answer.
TEST(ClapHostile, IdsOutOfRangeAndUnknownPluginsAreRefused) {
  for (const PluginCase& plugin : kPlugins) {
    SCOPED_TRACE(plugin.file);
    auto instance = Active(plugin);
    const clap_plugin_t* p = instance->plugin();
    const clap_plugin_params_t* params = instance->params();
    // The first id past the table, the one after it, the largest signed value and CLAP's invalid
    // id. The large ones would expose a signed comparison or an overflow in the range check.
    for (clap_id id : {clap_id{zvk_daw::kParameterCount}, clap_id{zvk_daw::kParameterCount + 1},
                       clap_id{0x7FFFFFFF}, clap_id{0xFFFFFFFF}}) {
      SCOPED_TRACE(id);
      double value = 123.0;
      EXPECT_FALSE(params->get_value(p, id, &value));
      char text[64];
      EXPECT_FALSE(params->value_to_text(p, id, 0.0, text, sizeof text));
      EXPECT_FALSE(params->text_to_value(p, id, "0", &value));
      clap_param_info_t info{};
      // get_info takes an index and not an id, but the same numbers are out of range for it.
      EXPECT_FALSE(params->get_info(p, id, &info));
    }
    double value = 0.0;
    // Id 1 is a valid parameter, so the refusals below can come from nothing but the null pointer,
    // the text or the buffer size.
    EXPECT_FALSE(params->get_value(p, 1, nullptr));
    EXPECT_FALSE(params->text_to_value(p, 1, nullptr, &value));
    EXPECT_FALSE(params->text_to_value(p, 1, "loud", &value));
    EXPECT_FALSE(params->value_to_text(p, 1, -20.0, nullptr, 16));
    // "-20" needs three characters and a terminator, so even the shortest form of the value does
    // not fit.
    char small[3];
    EXPECT_FALSE(params->value_to_text(p, 1, -20.0, small, sizeof small));
    EXPECT_EQ(p->get_extension(p, "clap.no-such-extension"), nullptr);
    EXPECT_EQ(p->get_extension(p, nullptr), nullptr);
    const clap_plugin_audio_ports_t* ports = instance->ports();
    clap_audio_port_info_t port{};
    // The first index past the declared inputs: the sidechain plugin has ports 0 and 1, the mono
    // plugin port 0. Both have a single output.
    EXPECT_FALSE(ports->get(p, plugin.sidechain ? 2 : 1, true, &port));
    EXPECT_FALSE(ports->get(p, 1, false, &port));
    EXPECT_FALSE(ports->get(p, 0, false, nullptr));

    const clap_plugin_factory_t* factory = Library(plugin).factory();
    // Each module offers one plugin, so index 1 is already past the end.
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 0xFFFFFFFFu), nullptr);
    // The callbacks stay null, so the factory has to refuse these requests before it calls the
    // host.
    clap_host_t host{};
    host.clap_version = CLAP_VERSION;
    host.name = "hostile";
    host.vendor = host.url = host.version = "";
    const char* other = plugin.sidechain ? kPlugins[1].id : kPlugins[0].id;
    // A prefix of a real id, an empty one, the other module's plugin and a real id with a letter
    // added. A comparison of just the leading characters would accept some of them.
    for (const char* id : {"com.zvktech.leveller", "", other, "com.zvktech.leveller.sidechainx"}) {
      EXPECT_EQ(factory->create_plugin(factory, &host, id), nullptr) << id;
    }
    EXPECT_EQ(factory->create_plugin(factory, &host, nullptr), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, nullptr, plugin.id), nullptr);
    clap_host_t older = host;
    // CLAP treats versions below 1 as incompatible, so the right plugin id does not help here.
    older.clap_version = {0, 9, 0};
    EXPECT_EQ(factory->create_plugin(factory, &older, plugin.id), nullptr);
  }
}

// A rate the module cannot run at is refused, and so is a second
// activation; the instance stays usable for a good one.
TEST(ClapHostile, ActivationAtARateTheModuleCannotRunAtIsRefused) {
  const Signal signal(48000, 48000);
  for (const PluginCase& plugin : kPlugins) {
    SCOPED_TRACE(plugin.file);
    auto instance = ClapInstance::Create(Library(plugin));
    ASSERT_NE(instance, nullptr);
    const clap_plugin_t* p = instance->plugin();
    // 0.4 is positive and finite but below one frame per second, so a plain test for greater than
    // zero would let it through.
    for (double rate :
         {0.0, -0.0, -1.0, -48000.0, 0.4, std::numeric_limits<double>::quiet_NaN(),
          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
      EXPECT_FALSE(p->activate(p, rate, 1, 4096)) << rate;
      // A refused activation must not leave the plugin half active, so starting has to fail as
      // well.
      EXPECT_FALSE(p->start_processing(p)) << rate;
    }
    ASSERT_TRUE(p->activate(p, 48000, 1, 4096));
    // Another rate on purpose: if the refused call still changed the setup, the output below would
    // not match the 48000 reference.
    EXPECT_FALSE(p->activate(p, 44100, 1, 4096));
    ASSERT_TRUE(p->start_processing(p));
    std::vector<float> out(signal.main.size());
    std::size_t at = 0;
    for (std::size_t b = 0; b < kBlocks.size(); ++b) {
      // Process does not look at the instance's own active flag, so it works although activation
      // was done on the plugin directly.
      instance->Process(signal.main.data() + at, signal.sidechain.data() + at, out.data() + at,
                        kBlocks[b], b == 0 ? ChangesFor(SetByHand()) : std::vector<ParamChange>{});
      at += kBlocks[b];
    }
    ExpectSameBits(out, WellBehaved(plugin, signal.main, signal.sidechain, kBlocks));
    // The instance does not know of this activation, so its destructor would not undo it; the test
    // has to stop and deactivate before the plugin is destroyed.
    p->stop_processing(p);
    p->deactivate(p);
  }
}

// Processing an instance that is not active is the host's error: silence
// written, an error returned, and nothing of the module run.
TEST(ClapHostile, ProcessingWithoutActivationIsSilenceAndAnError) {
  for (const PluginCase& plugin : kPlugins) {
    SCOPED_TRACE(plugin.file);
    auto instance = ClapInstance::Create(Library(plugin));
    ASSERT_NE(instance, nullptr);
    // The input is 0.5 and the output starts at 1, so neither a copy of the input nor an untouched
    // buffer can pass for silence.
    std::vector<float> in(480, 0.5f), out(480, 1.0f);
    EXPECT_FALSE(instance->Process(in.data(), in.data(), out.data(), 480));
    for (float sample : out) ASSERT_EQ(sample, 0.0f);
  }
}

// Whatever the plugins print on stdout or stderr while the redirection
// lasts (the plugin writes through the same C run time's descriptors).
class CapturedOutput {
 public:
  // Points descriptors 1 and 2 at a file, below the level of stdio, so output from the loaded
  // module is caught too. The process id in the name keeps test programs that run side by side
  // apart.
  CapturedOutput() {
    path_ = ::testing::TempDir() + "clap_hostile_output_" + std::to_string(Pid());
    // Text still buffered from before goes out now; otherwise it would land in the file and count
    // as the plugin's.
    std::fflush(stdout);
    std::fflush(stderr);
    file_ = Open(path_.c_str());
    for (int fd : {1, 2}) {
      // The duplicate keeps the real stream open, since Dup2 closes what the descriptor held.
      saved_[fd - 1] = Dup(fd);
      Dup2(file_, fd);
    }
  }
  // The bytes written since, and the descriptors back as they were.
  std::string Finish() {
    // Flushed while the redirection still holds, so buffered plugin output reaches the file and
    // not the console.
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd : {1, 2}) {
      Dup2(saved_[fd - 1], fd);
      Close(saved_[fd - 1]);
    }
    // Closed before the file is read and removed; Windows does not delete a file that is still
    // open this way.
    Close(file_);
    std::string bytes;
    if (FILE* file = std::fopen(path_.c_str(), "rb")) {
      char buffer[256];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        bytes.append(buffer, n);
      }
      std::fclose(file);
    }
    std::remove(path_.c_str());
    return bytes;
  }

 private:
#if defined(_WIN32)
  static int Pid() { return static_cast<int>(GetCurrentProcessId()); }
  static int Open(const char* path) {
    // Binary mode stops Windows from turning line ends into two bytes, so the reported size is
    // what was printed.
    return _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
  }
  static int Dup(int fd) { return _dup(fd); }
  static void Dup2(int from, int to) { _dup2(from, to); }
  static void Close(int fd) { _close(fd); }
#else
  static int Pid() { return static_cast<int>(getpid()); }
  static int Open(const char* path) { return open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600); }
  static int Dup(int fd) { return dup(fd); }
  static void Dup2(int from, int to) { dup2(from, to); }
  static void Close(int fd) { close(fd); }
#endif
  std::string path_;
  int file_ = -1;
  int saved_[2] = {-1, -1};
};

// Events the plugins do not use, sent with every block as hosts may:
// nothing printed, nothing changed, the output as without them.
TEST(ClapHostile, OtherEventsAreIgnoredWithoutAWord) {
  // The events are shared by both plugins and all blocks, and the list just points at them, so
  // they have to live until the end of the test.
  clap_event_transport_t transport{};
  transport.header = {sizeof transport, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
  transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING;
  transport.tempo = 120.0;
  clap_event_param_mod_t modulation{};
  modulation.header = {sizeof modulation, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0};
  modulation.param_id = ParamInputGainDb;
  // Modulation, if it were applied, would move the input gain by 50 and show in the output.
  modulation.amount = -50.0;
  clap_event_param_gesture_t begin{}, end{};
  begin.header = {sizeof begin, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_GESTURE_BEGIN, 0};
  begin.param_id = ParamInputGainDb;
  end = begin;
  end.header.type = CLAP_EVENT_PARAM_GESTURE_END;
  clap_event_note_t note{};
  note.header = {sizeof note, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
  clap_event_midi_t midi{};
  midi.header = {sizeof midi, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
  midi.data[0] = 0x90;
  clap_event_midi_sysex_t sysex{};
  sysex.header = {sizeof sysex, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI_SYSEX, 0};
  // A value event of another space, one of the wrong size, one for a meter.
  clap_event_param_value_t foreign = ValueEvent(ParamInputGainDb, -60.0);
  // The type number is that of a value event, but outside the core space it means something else.
  // A plugin that looks at the type alone would set the gain to -60.
  foreign.header.space_id = 7;
  clap_event_param_value_t shortened = ValueEvent(ParamInputGainDb, -60.0);
  // The size covers the header alone, so by its own account the event has no id or value to read.
  shortened.header.size = sizeof(clap_event_header_t);
  clap_event_param_value_t meter = ValueEvent(zvk_daw::kMeterLiftDb, 5.0);
  RawEvents others;
  // The last entry is null: the list counts 11 events but has nothing to give for index 10, and
  // the plugin has to pass over it.
  others.events = {&transport.header, &modulation.header, &begin.header, &end.header,
                   &note.header,      &midi.header,       &sysex.header, &foreign.header,
                   &shortened.header, &meter.header,      nullptr};
  const clap_input_events_t list = others.List();

  const Signal signal(48000, 48000);
  for (const PluginCase& plugin : kPlugins) {
    SCOPED_TRACE(plugin.file);
    const std::vector<float> expected = WellBehaved(plugin, signal.main, signal.sidechain, kBlocks);
    auto instance = Active(plugin);
    // The settings go in by a flush because the process calls below carry nothing but the unwanted
    // events.
    instance->Flush(ChangesFor(SetByHand()));
    std::vector<float> out(signal.main.size());
    // Results are gathered and checked after the capture ends. A failing check inside it would
    // print its message into the file, where it would look like output of the plugin.
    bool allContinued = true;
    CapturedOutput captured;
    std::size_t at = 0;
    for (std::uint32_t frames : kBlocks) {
      float* channels[2] = {const_cast<float*>(signal.main.data()) + at,
                            const_cast<float*>(signal.sidechain.data()) + at};
      const clap_audio_buffer_t inputs[2] = {{&channels[0], nullptr, 1, 0, 0},
                                             {&channels[1], nullptr, 1, 0, 0}};
      float* output = out.data() + at;
      clap_audio_buffer_t outputs = {&output, nullptr, 1, 0, 0};
      allContinued &= RawProcess(instance->plugin(), inputs, plugin.sidechain ? 2 : 1, &outputs, 1,
                                 frames, &list) == CLAP_PROCESS_CONTINUE;
      at += frames;
    }
    // The same events by the other route, with a null output list, while output is still captured.
    instance->params()->flush(instance->plugin(), &list, nullptr);
    const std::string printed = captured.Finish();
    EXPECT_TRUE(allContinued);
    EXPECT_TRUE(printed.empty()) << printed.size() << " bytes: " << printed.substr(0, 200);
    ExpectSameBits(out, expected);
    // The output could match although the last flush changed the gain, so the value is read as
    // well.
    EXPECT_EQ(instance->Value(ParamInputGainDb), -20.0);
  }
}

// Instances made, used and destroyed on one thread while another processes
// on its own, the two paced so that they overlap: the processing
// instance's output is untouched by them (the entry keeps nothing between
// instances).
TEST(ClapHostile, InstancesComeAndGoWhileAnotherProcesses) {
  const Signal signal(96000, 48000);
  const auto blocks = daw_test::Blocks({256}, signal.main.size());
  for (const PluginCase& plugin : kPlugins) {
    SCOPED_TRACE(plugin.file);
    const std::vector<float> expected = WellBehaved(plugin, signal.main, signal.sidechain, blocks);
    auto instance = Active(plugin);
    std::vector<float> out(signal.main.size());
    std::atomic<bool> done{false};
    std::atomic<int> made{0};
    std::thread audio([&] {
      std::size_t at = 0;
      // Block b waits until b / 8 other instances have come and gone: blocks 0 to 7 start at once,
      // block 8 needs one. Without the wait, the processing could be over before the other thread
      // had made any.
      for (std::size_t b = 0; b < blocks.size(); ++b) {
        while (made.load() < static_cast<int>(b / 8)) std::this_thread::yield();
        instance->Process(signal.main.data() + at, signal.sidechain.data() + at, out.data() + at,
                          blocks[b], b == 0 ? ChangesFor(SetByHand()) : std::vector<ParamChange>{});
        at += blocks[b];
      }
      // Ends the loop on the main thread. That loop runs until this is set, so the wait above is
      // sure to be met as long as instances can be made.
      done = true;
    });
    std::vector<float> scratch(256);
    while (!done) {
      // Another rate and another gain than the processing instance has, so anything shared between
      // the two would change its output.
      auto other = Active(plugin, 44100);
      other->Process(signal.main.data(), signal.sidechain.data(), scratch.data(), 256,
                     {{ParamInputGainDb, -30.0}});
      other->LoadState(other->SaveState());
      // Destroyed before the count goes up, so one count stands for a whole life, including the
      // teardown.
      other.reset();
      ++made;
    }
    // The audio thread writes `out`, so it has to be finished before the comparison reads it.
    audio.join();
    // Confirms that the two threads did overlap: 375 blocks of 256 frames, for example, ask for at
    // least 46 instances.
    EXPECT_GE(made.load(), static_cast<int>(blocks.size() / 8));
    ExpectSameBits(out, expected);
  }
}

}  // namespace
