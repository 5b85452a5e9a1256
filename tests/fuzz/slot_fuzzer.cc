// libFuzzer target over the host interface: the input is a program of slot
// calls with their arguments on one instance (and, through parameter 16, its
// companion), run as a careless or hostile host would run it. Besides what
// the sanitizers catch, every result is checked against the interface's
// rules, and every output sample must be finite and within the reach that
// the input's audio samples and the controls allow (tests/fuzz/output_reach.h).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "adapter/corvel_lib.h"
#include "engine/input_guard.h"
#include "interface/exports.h"
#include "interface/tech_wrapper_interface.h"
#include "tests/fuzz/output_reach.h"

namespace {

// Reads the program; past its end every read gives 0.
class Program {
 public:
  Program(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Done() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
  std::uint32_t Long() { return Word() | static_cast<std::uint32_t>(Word()) << 16; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// An abort: libFuzzer keeps the input that led here.
[[noreturn]] void Violated(const char* rule) {
  std::fprintf(stderr, "interface rule broken: %s\n", rule);
  std::abort();
}

void Require(bool holds, const char* rule) {
  if (!holds) Violated(rule);
}

// ZVK_FUZZ_TRACE=1 in the environment prints every call, to read a finding.
const bool kTrace = std::getenv("ZVK_FUZZ_TRACE") != nullptr;

constexpr std::uint32_t kParameterCount = 17;

std::uint32_t SampleRate(Program& program) {
  static constexpr std::uint32_t kRates[] = {0,     7999,  8000,  9511,  9512,  11025, 16000,
                                             22050, 24000, 32000, 44100, 46050, 48000, 96000};
  const std::uint8_t choice = program.Byte();
  if (choice < 240) return kRates[choice % (sizeof kRates / sizeof kRates[0])];
  return program.Long();
}

std::int32_t ParameterValue(Program& program) {
  static constexpr std::int32_t kValues[] = {0,
                                             1,
                                             -1,
                                             3,
                                             12,
                                             24,
                                             25,
                                             30,
                                             50,
                                             100,
                                             101,
                                             -20,
                                             -100,
                                             -1000,
                                             794,
                                             800,
                                             1000,
                                             2147483647,
                                             -2147483647 - 1};
  const std::uint8_t choice = program.Byte();
  if (choice < 200) return kValues[choice % (sizeof kValues / sizeof kValues[0])];
  return static_cast<std::int32_t>(program.Long());
}

// A test signal from the program: a tone and noise at a chosen level, with
// some samples replaced by bad values.
float Sample(std::uint32_t& noise, std::uint32_t k, float level) {
  noise = noise * 1664525u + 1013904223u;
  const float hiss = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
  return level * (0.6f * std::sin(0.021f * static_cast<float>(k)) + 0.4f * hiss);
}

constexpr float kNaN = __builtin_nanf("");
constexpr float kInf = __builtin_inff();
// The loudest sample the input guard keeps, and the next float above it.
constexpr float kTop = zvk::kLargestAudioSample;
constexpr float kBeyondTop = 65536.0078125f;
static_assert(std::bit_cast<std::uint32_t>(kBeyondTop) == std::bit_cast<std::uint32_t>(kTop) + 1);

float BadValue(std::uint8_t choice) {
  static constexpr float kBad[] = {kNaN,   -kNaN, kInf, -kInf, 1e20f, -1e30f, 3.4028235e38f,
                                   1e-40f, -0.0f, 4.0f, 1e6f,  kTop,  -kTop,  kBeyondTop};
  return kBad[choice % (sizeof kBad / sizeof kBad[0])];
}

// What the program has told the instance so far, as far as the results of
// later calls depend on it.
struct Model {
  std::uint32_t channels = 0;  // recorded by the last Initialize, 0 if refused
  bool initialised = false;
  bool deferred = false;
  bool planar = false;    // parameter 15 as the instance holds it
  int queuedPlanar = -1;  // parameter 15 waiting in the queue, or -1
  double drive = 0.0;     // see OutputReach::Bound
};

struct Instance {
  IZVKTechWrapper* wrapper = ZVKCreateTechInstance();
  ~Instance() { ZVKDestroyTechInstance(wrapper); }
};

// The controls the output's reach depends on, as the engines of the
// instance and of its companion hold them; the looser of the two.
struct Controls {
  double inputGain = 0.0;
  double postGain = 0.0;
  bool extraBand = false;
  bool limiter = true;
};

// A gain read back in dB: the read truncates towards 0 dB, so the gain it
// names is never below the one held; 1 dB more covers the conversions.
double GainAtMost(IZVKTechWrapper& module, std::uint32_t id) {
  std::int32_t db = 0;
  Require(module.GetParameter(id, &db), "gains read back");
  return std::min(1.0, std::pow(10.0, (static_cast<double>(db) + 1.0) / 20.0));
}

void AddControls(IZVKTechWrapper& module, Controls& controls) {
  controls.inputGain = std::max(controls.inputGain, GainAtMost(module, 1));
  controls.postGain = std::max(controls.postGain, GainAtMost(module, 2));
  std::int32_t on = 0;
  Require(module.GetParameter(4, &on), "extra band reads back");
  controls.extraBand = controls.extraBand || on != 0;
  Require(module.GetParameter(5, &on), "limiter reads back");
  controls.limiter = controls.limiter && on != 0;
}

Controls ControlsOf(IZVKTechWrapper& module) {
  Controls controls;
  AddControls(module, controls);
  const auto& concrete = static_cast<const ZVKTechWrapperCorvel_Lib&>(module);
  auto* companion = const_cast<ZVKTechWrapperCorvel_Lib*>(concrete.InspectCompanion());
  if (companion != nullptr) AddControls(*companion, controls);
  return controls;
}

void RunProcess(Program& program, IZVKTechWrapper& module, Model& model) {
  const std::uint8_t shape = program.Byte();
  std::uint32_t frames = program.Word() % 2049;
  const std::uint8_t bufferKind = program.Byte() % 6;
  const float level = static_cast<float>(program.Byte()) / 64.0f;
  const std::uint8_t badCount = program.Byte() % 4;

  // A frame count whose sample total wraps in 32 bits: refused untouched.
  if ((shape & 0x80) != 0 && model.channels == 2) {
    float input[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    float output[4] = {7.0f, 7.0f, 7.0f, 7.0f};
    Require(!module.Process(input, 0x80000000u, output), "wrapping total refused");
    for (float v : output) Require(v == 7.0f, "refused call left the output alone");
    return;
  }

  const std::uint32_t ch = model.channels == 0 ? 1 : model.channels;
  const std::size_t total = static_cast<std::size_t>(frames) * ch;
  // Room for an output shifted either way by up to one total.
  std::vector<float> memory(3 * total + 8, 7.0f);
  float* input = memory.data() + total + 4;
  std::uint32_t noise = program.Long();
  for (std::size_t i = 0; i < total; ++i)
    input[i] = Sample(noise, static_cast<std::uint32_t>(i), level);
  for (std::uint8_t b = 0; b < badCount && total != 0; ++b) {
    const std::size_t at = program.Word() % total;
    input[at] = BadValue(program.Byte());
    if (kTrace) std::fprintf(stderr, "  sample %zu = %g\n", at, input[at]);
  }
  // The loudest sample of this call that the input guard lets pass.
  double peak = 0.0;
  for (std::size_t i = 0; i < total; ++i) {
    const double magnitude = std::fabs(input[i]);
    if (magnitude <= zvk::kLargestAudioSample) peak = std::max(peak, magnitude);
  }
  std::vector<float> separate(total + 1, 7.0f);
  float* output = separate.data();
  std::int64_t shift = 0;
  switch (bufferKind) {
    case 0:
      break;
    case 1:
      output = input;
      break;
    case 2:
      shift = static_cast<std::int64_t>(program.Word() % (total + 1));
      break;
    case 3:
      shift = -static_cast<std::int64_t>(program.Word() % (total + 1));
      break;
    case 4:
      input = nullptr;
      break;
    default:
      output = nullptr;
      break;
  }
  if (bufferKind == 2 || bufferKind == 3) output = input + shift;

  if (kTrace) {
    std::fprintf(stderr,
                 "Process %u frames, %u channels, buffers %u, shift %lld, level %g, %u bad\n",
                 frames, ch, bufferKind, static_cast<long long>(shift), level, badCount);
  }
  const bool result = module.Process(input, frames, output);
  const bool expected =
      model.channels != 0 && (frames == 0 || (input != nullptr && output != nullptr));
  Require(result == expected, "Process result");
  if (!result || frames == 0) {
    // Nothing written: the separate output buffer keeps its filling.
    for (float v : separate) Require(v == 7.0f, "refused or empty call wrote nothing");
    return;
  }
  static const zvk_test::OutputReach reach;
  const Controls controls = ControlsOf(module);
  model.drive = std::max(model.drive, controls.inputGain * peak);
  const double bound =
      reach.Bound(model.drive, controls.postGain, controls.extraBand, controls.limiter, peak);
  for (std::size_t i = 0; i < total; ++i) {
    if (!(std::fabs(output[i]) <= bound)) {
      std::fprintf(stderr, "output %zu = %g, bound %g\n", i, output[i], bound);
      Violated("output finite and within its reach");
    }
  }
}

void Run(Program& program) {
  auto instance = std::make_unique<Instance>();
  Model model;
  static const std::uint8_t* const kTechId = instance->wrapper->GetTechId();

  for (int steps = 0; !program.Done() && steps < 64; ++steps) {
    IZVKTechWrapper& module = *instance->wrapper;
    switch (program.Byte() % 12) {
      case 0: {
        const std::uint32_t rate = SampleRate(program);
        const std::uint32_t channels = program.Byte() % 4;
        const std::uint8_t info = program.Byte();
        const std::uint32_t streamInfo = info < 128 ? 1u : (info < 192 ? 0u : info);
        const bool restore = (program.Byte() & 1) != 0;
        const bool accepted = module.Initialize(rate, channels, streamInfo, restore);
        if (kTrace)
          std::fprintf(stderr, "Initialize %u %u %u %d -> %d\n", rate, channels, streamInfo,
                       restore, accepted);
        Require(accepted == (channels <= 2 && streamInfo != 0), "Initialize result");
        model.channels = accepted ? channels : 0;
        model.initialised = accepted && channels != 0;
        break;
      }
      case 1: {
        const std::uint32_t id = program.Byte() % 20;
        const std::int32_t value = ParameterValue(program);
        const bool result = module.SetParameter(id, value);
        if (kTrace) std::fprintf(stderr, "SetParameter %u %d -> %d\n", id, value, result);
        Require(result == (model.deferred || id < kParameterCount), "SetParameter result");
        if (id == 15) {
          if (model.deferred) {
            model.queuedPlanar = value != 0;
          } else {
            model.planar = value != 0;
          }
        }
        break;
      }
      case 2: {
        // Ids 20 to 39 read ids 0 to 19 into a null pointer: refused.
        const std::uint32_t choice = program.Byte() % 40;
        const std::uint32_t id = choice % 20;
        if (choice >= 20) {
          Require(!module.GetParameter(id, nullptr), "a null out-pointer refused");
          break;
        }
        std::int32_t value = 0x5A5A5A5A;
        const bool result = module.GetParameter(id, &value);
        Require(result == (id < 15), "GetParameter result");
        if (!result) Require(value == 0x5A5A5A5A, "refused read left the value alone");
        if (id == 0 || id == 4 || id == 5 || id == 7 || id == 12 || id == 13) {
          Require(value == 0 || value == 1, "switches read 0 or 1");
        }
        break;
      }
      case 3: {
        model.deferred = (program.Byte() & 1) != 0;
        model.queuedPlanar = -1;  // the queue is discarded
        module.SetDeferredParameters(model.deferred);
        break;
      }
      case 4:
        module.ApplyDeferredParameters();
        if (model.queuedPlanar >= 0) model.planar = model.queuedPlanar != 0;
        model.queuedPlanar = -1;
        break;
      case 5: {
        const std::uint32_t id = program.Byte() % 20;
        std::uint8_t bytes[16];
        const std::uint32_t size = program.Byte() % 17;
        for (std::uint32_t i = 0; i < size; ++i) bytes[i] = program.Byte();
        const bool null = (program.Byte() & 1) != 0;
        const bool result = module.SetParameterData(id, null ? nullptr : bytes, size);
        // A byte set of parameter 15 replaces a queued integer set of it.
        if (model.deferred && id == 15) model.queuedPlanar = -1;
        Require(result == model.deferred, "SetParameterData result");
        break;
      }
      case 6: {
        std::uint8_t bytes[8] = {};
        // Ids from 128 read into a null pointer.
        const std::uint8_t id = program.Byte();
        Require(!module.GetParameterData(id & 0x7F, id >= 128 ? nullptr : bytes, sizeof bytes),
                "GetParameterData refuses");
        break;
      }
      case 7:
        RunProcess(program, module, model);
        break;
      case 8:
        Require(module.IsInitialized() == model.initialised, "IsInitialized");
        break;
      case 9:
        Require(std::memcmp(module.GetTechId(), kTechId, 16) == 0, "GetTechId");
        break;
      case 10:
        instance = std::make_unique<Instance>();
        model = Model{};
        break;
      default: {
        // The companion, when parameter 16 has made one: an instance of its
        // own, initialised for one channel whenever it is in use.
        const auto* concrete = static_cast<const ZVKTechWrapperCorvel_Lib*>(instance->wrapper);
        auto* companion = const_cast<ZVKTechWrapperCorvel_Lib*>(concrete->InspectCompanion());
        if (companion == nullptr) break;
        std::int32_t value = 0;
        Require(companion->GetParameter(program.Byte() % 15, &value), "companion reads");
        Require(companion->GetParameterData(0, nullptr, 0) == false, "companion data refused");
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Program program(data, size);
  Run(program);
  return 0;
}
