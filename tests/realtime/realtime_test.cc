// Every plugin format's audio path under the real-time counter
// (rt_counter.c, preloaded): after a warm-up, an audio thread runs steady,
// varying and oversize blocks with every control changed every block and a
// reset now and then, while (for the formats with a state) another thread
// saves and loads the state and reads values and meters. The audio thread
// may make no heap call, wait on no lock or condition and make no system
// call; the other thread may take no lock at all, which it would if it
// reached the module instance (its lock is the only one on these paths).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <ladspa.h>
#include <lv2/core/lv2.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugins/daw/daw_parameters.h"
#include "plugins/plugin_variant.h"
#include "tests/daw/clap_host.h"
#include "tests/daw/vst3_host/vst3_host.h"
#include "tests/realtime/realtime_plan.h"
#include "tests/realtime/rt_counter_client.h"

namespace {

using zvk_rt::BlockPlan;
using zvk_rt::ExpectQuiet;
using zvk_rt::kControls;
using zvk_rt::kLongest;
using zvk_rt::kRate;
using zvk_rt::kSettings;
using zvk_rt::Plan;
using zvk_rt::SettingValue;
using zvk_rt::TheCounter;

// What a format's host does on the audio thread, and on another meanwhile.
class Format {
 public:
  virtual ~Format() = default;
  // One block, every control set to setting `block % kSettings`.
  virtual void Block(std::size_t block, const float* main, const float* sidechain, float* out,
                     std::uint32_t frames) = 0;
  virtual void Reset() = 0;
  virtual bool hasOtherThread() const { return false; }
  // Outputs of the format's own beyond `out`, finite as `out` must be.
  virtual void CheckOutput(const std::string& /*name*/) const {}
  virtual void OtherThread() {}
};

void RunUnderCounter(Format& format, const std::string& name) {
  ASSERT_TRUE(TheCounter().loaded()) << "run with LD_PRELOAD of the real-time counter";
  std::vector<float> main(kLongest), sidechain(kLongest), out(kLongest);
  for (std::uint32_t k = 0; k < kLongest; ++k) {
    main[k] = 0.25f * std::sin(0.043f * static_cast<float>(k));
    sidechain[k] =
        0.5f * std::sin(0.0072f * static_cast<float>(k)) * (k % 9000 < 4500 ? 1.0f : 0.01f);
  }
  const Plan plan = BlockPlan();
  zvk_rt_counts audio{}, other{};
  std::atomic<bool> audioDone{false};
  std::atomic<long> otherRounds{0};
  std::thread audioThread([&] {
    std::size_t block = 0;
    for (std::uint32_t frames : plan.warmUp) {
      format.Block(block++, main.data(), sidechain.data(), out.data(), frames);
    }
    format.Reset();
    // The measured blocks overlap the other thread's work however late a
    // loaded machine schedules it: they start once it has done a round.
    while (format.hasOtherThread() && otherRounds.load() == 0) std::this_thread::yield();
    TheCounter().arm();
    for (std::size_t i = 0; i < plan.measured.size(); ++i) {
      if (i % 50 == 49) format.Reset();
      format.Block(block++, main.data(), sidechain.data(), out.data(), plan.measured[i]);
    }
    TheCounter().read(&audio);
    audioDone = true;
  });
  std::thread otherThread;
  if (format.hasOtherThread()) {
    otherThread = std::thread([&] {
      TheCounter().arm();
      while (!audioDone) {
        format.OtherThread();
        ++otherRounds;
      }
      TheCounter().read(&other);
    });
  }
  audioThread.join();
  if (otherThread.joinable()) otherThread.join();
  ExpectQuiet(audio, name + ", audio thread");
  EXPECT_GT(audio.locks, 0) << name << ": the counter saw none of the module's locks";
  for (float sample : out) ASSERT_TRUE(std::isfinite(sample)) << name;
  format.CheckOutput(name);
  if (format.hasOtherThread()) {
    EXPECT_GT(otherRounds.load(), 0) << name;
    EXPECT_EQ(other.locks, 0) << name << ": the other thread reached the module instance";
  }
}

// The counter itself: each kind of call it must see, on the thread that
// armed it, and nothing of another thread's.
TEST(RealTime, TheCounterSeesHeapCallsLockWaitsConditionWaitsAndSystemCalls) {
  ASSERT_TRUE(TheCounter().loaded()) << "run with LD_PRELOAD of the real-time counter";
  std::mutex mutex;
  std::condition_variable condition;
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    std::lock_guard<std::mutex> lock(mutex);
    held = true;
    while (!release) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  zvk_rt_counts counts{};
  TheCounter().arm();
  void* volatile memory = std::malloc(16);
  std::free(memory);
  std::FILE* sink = std::fopen("/dev/null", "w");
  std::fputs("x", sink);
  std::fclose(sink);
  release = true;
  {
    std::unique_lock<std::mutex> lock(mutex);  // waits for the holder
    condition.wait_for(lock, std::chrono::milliseconds(1));
  }
  TheCounter().read(&counts);
  holder.join();
  EXPECT_GE(counts.heap, 2);
  EXPECT_GE(counts.syscalls, 2);
  EXPECT_GE(counts.lockWaits, 1);
  EXPECT_GE(counts.locks, 1);
  EXPECT_GE(counts.condWaits, 1);
  EXPECT_STREQ(counts.first, "malloc");
  bool kept = false;
  for (long i = 0; i < counts.distinctLocks && i < ZVK_RT_KEPT_LOCKS; ++i) {
    kept = kept || counts.lockAddresses[i] == mutex.native_handle();
  }
  EXPECT_TRUE(kept) << "the mutex's address is not among the " << counts.distinctLocks;
  // Disarmed: nothing more counts.
  TheCounter().read(&counts);
  std::free(std::malloc(16));
  zvk_rt_counts after{};
  TheCounter().read(&after);
  EXPECT_EQ(after.heap, counts.heap);
}

// --- CLAP --------------------------------------------------------------

class ClapFormat final : public Format {
 public:
  explicit ClapFormat(const char* file) {
    std::string error;
    library_ = clap_test::ClapLibrary::Load(std::string(ZVK_CLAP_DIR) + "/" + file, &error);
    EXPECT_NE(library_, nullptr) << error;
    if (library_ == nullptr) return;
    instance_ = clap_test::ClapInstance::Create(*library_);
    EXPECT_TRUE(instance_ != nullptr && instance_->Activate(kRate, 4096));
    for (std::size_t s = 0; s < kSettings; ++s) {
      for (std::uint32_t id = 0; id < kControls; ++id) {
        settings_[s].push_back({id, SettingValue(id, s)});
      }
    }
    state_ = instance_->SaveState();
    // A host may send the transport with every block.
    transport_.header = {sizeof transport_, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    transport_.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING;
    transport_.tempo = 120.0;
    instance_->AlsoSend(&transport_.header);
  }
  ~ClapFormat() override { instance_.reset(); }
  bool ready() const { return instance_ != nullptr; }
  void Block(std::size_t block, const float* main, const float* sidechain, float* out,
             std::uint32_t frames) override {
    instance_->Process(main, sidechain, out, frames, settings_[block % kSettings]);
  }
  void Reset() override { instance_->plugin()->reset(instance_->plugin()); }
  bool hasOtherThread() const override { return true; }
  void OtherThread() override {
    EXPECT_TRUE(instance_->LoadState(state_));
    state_ = instance_->SaveState();
    char text[64];
    for (clap_id id = 0; id < zvk_daw::kParameterCount; ++id) {
      instance_->params()->value_to_text(instance_->plugin(), id, instance_->Value(id), text,
                                         sizeof text);
    }
  }

 private:
  std::unique_ptr<clap_test::ClapLibrary> library_;
  std::unique_ptr<clap_test::ClapInstance> instance_;
  std::vector<clap_test::ParamChange> settings_[kSettings];
  std::string state_;
  clap_event_transport_t transport_{};
};

TEST(RealTime, ClapAudioThreadNeitherAllocatesNorWaitsNorCallsTheSystem) {
  // The stereo plugin here with one-channel ports: both programme channels
  // the main input's one, its right output discarded.
  for (const char* file : {"zvktech-sidechain.clap", "zvktech-mono.clap", "zvktech-stereo.clap"}) {
    ClapFormat format(file);
    ASSERT_TRUE(format.ready());
    RunUnderCounter(format, file);
  }
}

// --- VST3 --------------------------------------------------------------

constexpr v3_tuid kVst3Sidechain = V3_ID(0x344EBE88, 0xD73A4175, 0x994DB270, 0x3F231AF7);
constexpr v3_tuid kVst3Mono = V3_ID(0x6D20BF0D, 0x6D354C38, 0x8673A28A, 0x41F38D4A);
constexpr v3_tuid kVst3Stereo = V3_ID(0x44F7DACD, 0x2E174C11, 0x91CB0D41, 0xA5F193B0);

class Vst3Format final : public Format {
 public:
  Vst3Format(zvk_vst3_host::Library& library, const std::uint8_t* id)
      : instance_(library.factory(), id) {
    EXPECT_TRUE(instance_.created() && instance_.Start(kRate, 4096));
    for (std::size_t s = 0; s < kSettings; ++s) {
      for (std::uint32_t c = 0; c < kControls; ++c) {
        const zvk_daw::DawParameter& p = zvk_daw::kDawParameters[c];
        settings_[s].Add(c, (SettingValue(c, s) - p.minimum) / (p.maximum - p.minimum));
      }
    }
    state_ = instance_.SaveState();
  }
  ~Vst3Format() override { instance_.Stop(); }
  void Block(std::size_t block, const float* main, const float* sidechain, float* out,
             std::uint32_t frames) override {
    meters_.Clear();
    instance_.Process(main, sidechain, out, static_cast<std::int32_t>(frames),
                      &settings_[block % kSettings], &meters_);
  }
  void Reset() override {
    v3_audio_processor** p = instance_.processor;
    zvk_vst3_host::Processor(p)->set_processing(p, 0);
    zvk_vst3_host::Processor(p)->set_processing(p, 1);
  }
  bool hasOtherThread() const override { return true; }
  void OtherThread() override {
    EXPECT_EQ(instance_.LoadState(state_), V3_OK);
    state_ = instance_.SaveState();
  }

 private:
  zvk_vst3_host::Instance instance_;
  zvk_vst3_host::ParameterChanges settings_[kSettings];
  zvk_vst3_host::ParameterChanges meters_;
  std::vector<std::uint8_t> state_;
};

TEST(RealTime, Vst3AudioThreadNeitherAllocatesNorWaitsNorCallsTheSystem) {
  zvk_vst3_host::Library library(zvk_vst3_host::BinaryInBundle(ZVK_VST3_BUNDLE));
  ASSERT_NE(library.factory(), nullptr) << library.error;
  for (const std::uint8_t* id : {kVst3Sidechain, kVst3Mono, kVst3Stereo}) {
    Vst3Format format(library, id);
    RunUnderCounter(format, id == kVst3Sidechain ? "VST3 sidechain"
                            : id == kVst3Mono    ? "VST3 mono"
                                                 : "VST3 stereo");
  }
}

// --- LV2 and LADSPA: ports, as their hosts connect them -----------------

// The ports as the plugin declares them (plugins/plugin_variant.h). The
// stereo plugin's right main input is a quieter, other signal, its right
// output a buffer of the format's own, and its sidechain goes from stereo
// to mono (left port alone) to none from one block to the next, as a host
// may route it.
class PortFormat final : public Format {
 public:
  using Connect = std::function<void(std::uint32_t, void*)>;
  PortFormat(const zvk_plugins::PluginInfo& plugin, Connect connect,
             std::function<void(std::uint32_t)> run, std::function<void()> activate)
      : plugin_(plugin), connect_(connect), run_(run), activate_(activate) {
    for (std::uint32_t c = 0; c < kControls; ++c)
      connect_(plugin_.firstControlPort + c, &controls_[c]);
    if (stereo()) {
      secondMain_.resize(kLongest);
      secondSidechain_.resize(kLongest);
      secondOut_.resize(kLongest);
      for (std::uint32_t k = 0; k < kLongest; ++k) {
        secondMain_[k] = 0.1f * std::sin(0.011f * static_cast<float>(k));
        secondSidechain_[k] = 0.3f * std::sin(0.0051f * static_cast<float>(k));
      }
      connect_(plugin_.secondPrimaryPort, secondMain_.data());
      connect_(plugin_.secondOutputPort, secondOut_.data());
    }
    activate_();
  }
  void Block(std::size_t block, const float* main, const float* sidechain, float* out,
             std::uint32_t frames) override {
    for (std::uint32_t c = 0; c < kControls; ++c) {
      // The ports take the module's own values: engine-enable, not bypass.
      controls_[c] =
          static_cast<float>(zvk_daw::ModuleValue(c, SettingValue(c, block % kSettings)));
    }
    if (stereo()) {
      const std::size_t kind = block % 3;  // stereo, mono, no sidechain
      connect_(plugin_.referencePort, kind < 2 ? const_cast<float*>(sidechain) : nullptr);
      connect_(plugin_.secondReferencePort, kind == 0 ? secondSidechain_.data() : nullptr);
    } else if (plugin_.referencePort != zvk_plugins::kNoPort) {
      connect_(plugin_.referencePort, const_cast<float*>(sidechain));
    }
    connect_(plugin_.primaryPort, const_cast<float*>(main));
    connect_(plugin_.outputPort, out);
    run_(frames);
  }
  void Reset() override { activate_(); }
  void CheckOutput(const std::string& name) const override {
    for (float sample : secondOut_) ASSERT_TRUE(std::isfinite(sample)) << name << ", right";
  }

 private:
  bool stereo() const { return plugin_.variant == zvk_plugins::PluginVariant::Stereo; }

  const zvk_plugins::PluginInfo& plugin_;
  Connect connect_;
  std::function<void(std::uint32_t)> run_;
  std::function<void()> activate_;
  float controls_[kControls] = {};
  std::vector<float> secondMain_, secondSidechain_, secondOut_;
};

void* OpenPlugin(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(handle, nullptr) << dlerror();
  return handle;
}

TEST(RealTime, Lv2AudioThreadNeitherAllocatesNorWaitsNorCallsTheSystem) {
  void* handle = OpenPlugin(std::string(ZVK_LV2_BUNDLE_DIR) + "/zvktech.so");
  ASSERT_NE(handle, nullptr);
  const auto descriptorAt =
      reinterpret_cast<const LV2_Descriptor* (*)(std::uint32_t)>(dlsym(handle, "lv2_descriptor"));
  ASSERT_NE(descriptorAt, nullptr);
  const LV2_Feature* const noFeatures[] = {nullptr};
  std::uint32_t index = 0;
  for (const zvk_plugins::PluginInfo* plugin : zvk_plugins::kPlugins) {
    const LV2_Descriptor* d = descriptorAt(index++);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(std::string(d->URI), plugin->uri);
    LV2_Handle instance = d->instantiate(d, kRate, ZVK_LV2_BUNDLE_DIR, noFeatures);
    ASSERT_NE(instance, nullptr);
    PortFormat format(
        *plugin, [&](std::uint32_t port, void* data) { d->connect_port(instance, port, data); },
        [&](std::uint32_t frames) { d->run(instance, frames); }, [&] { d->activate(instance); });
    RunUnderCounter(format, d->URI);
    d->cleanup(instance);
  }
  dlclose(handle);
}

TEST(RealTime, LadspaAudioThreadNeitherAllocatesNorWaitsNorCallsTheSystem) {
  void* handle = OpenPlugin(std::string(ZVK_LADSPA_DIR) + "/zvktech.so");
  ASSERT_NE(handle, nullptr);
  const auto descriptorAt = reinterpret_cast<const LADSPA_Descriptor* (*)(unsigned long)>(
      dlsym(handle, "ladspa_descriptor"));
  ASSERT_NE(descriptorAt, nullptr);
  unsigned long index = 0;
  for (const zvk_plugins::PluginInfo* plugin :
       {&zvk_plugins::kSidechainPlugin, &zvk_plugins::kMonoPlugin}) {
    const LADSPA_Descriptor* d = descriptorAt(index++);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(std::string(d->Label), plugin->label);
    LADSPA_Handle instance = d->instantiate(d, static_cast<unsigned long>(kRate));
    ASSERT_NE(instance, nullptr);
    PortFormat format(
        *plugin,
        [&](std::uint32_t port, void* data) {
          d->connect_port(instance, port, static_cast<LADSPA_Data*>(data));
        },
        [&](std::uint32_t frames) { d->run(instance, frames); }, [&] { d->activate(instance); });
    RunUnderCounter(format, d->Label);
    d->cleanup(instance);
  }
  dlclose(handle);
}

}  // namespace
