// The CLAP and VST3 plugins' audio path under the real-time counter while their
// editor is open: made, embedded in a parent window of the test's X display
// and shown on this (the main) thread, which then fires the editor's timer
// and handles the display's events as a host's main loop does, so that the
// editor reads the meters and redraws and takes a user's drags on a slider
// to the host and the processor, while an audio thread runs the
// measured blocks. The audio thread may make no heap call, wait on no lock
// or condition and make no system call; the editor's thread (X and OpenGL
// take locks of their own) may take none of the locks the audio thread
// takes, which it would if it reached the module instance.
#include <clap/ext/gui.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plugins/daw/daw_parameters.h"
#include "plugins/editor/editor_layout.h"
#include "tests/daw/clap_host.h"
#include "tests/daw/editor_signal.h"
#include "tests/daw/vst3_host/vst3_host.h"
#include "tests/daw/x11_window.h"
#include "tests/realtime/realtime_plan.h"
#include "tests/realtime/rt_counter_client.h"

namespace {

using zvk_rt::TheCounter;

// What a host does with a plugin and its editor: audio-thread blocks,
// and on the main thread the editor's timers as its loop fires them.
class EditorHost {
 public:
  virtual ~EditorHost() = default;
  // Made, active and processing, the editor embedded in `parent` and shown.
  virtual bool Open(editor_test::ParentWindow& parent) = 0;
  virtual void Block(std::size_t block, const float* main, const float* sidechain, float* out,
                     std::uint32_t frames) = 0;
  virtual void Reset() = 0;
  virtual void RunTimers() = 0;
  virtual std::size_t timerCount() const = 0;
  // The edits the editor has begun so far, as the host heard of them.
  virtual std::size_t edits() const = 0;
  // The editor closed, its timers gone.
  virtual void Close() = 0;
};

class ClapEditorHost final : public EditorHost {
 public:
  explicit ClapEditorHost(const char* file) : file_(file) {
    for (std::size_t s = 0; s < zvk_rt::kSettings; ++s) {
      for (std::uint32_t id = 0; id < zvk_rt::kControls; ++id) {
        settings_[s].push_back({id, zvk_rt::SettingValue(id, s)});
      }
    }
  }
  bool Open(editor_test::ParentWindow& parent) override {
    std::string error;
    library_ = clap_test::ClapLibrary::Load(std::string(ZVK_CLAP_DIR) + "/" + file_, &error);
    EXPECT_NE(library_, nullptr) << error;
    if (library_ == nullptr) return false;
    instance_ = clap_test::ClapInstance::Create(*library_);
    if (instance_ == nullptr || !instance_->Activate(zvk_rt::kRate, 4096)) return false;
    plugin_ = instance_->plugin();
    gui_ = static_cast<const clap_plugin_gui_t*>(plugin_->get_extension(plugin_, CLAP_EXT_GUI));
    if (gui_ == nullptr || !gui_->create(plugin_, CLAP_WINDOW_API_X11, false)) return false;
    if (!gui_->set_scale(plugin_, 1.0)) return false;
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent.id();
    return gui_->set_parent(plugin_, &window) && gui_->show(plugin_);
  }
  void Block(std::size_t block, const float* main, const float* sidechain, float* out,
             std::uint32_t frames) override {
    instance_->Process(main, sidechain, out, frames, settings_[block % zvk_rt::kSettings]);
  }
  void Reset() override { plugin_->reset(plugin_); }
  void RunTimers() override { instance_->RunTimers(); }
  std::size_t timerCount() const override { return instance_->timerCount(); }
  std::size_t edits() const override { return instance_->flushRequests(); }
  void Close() override { gui_->destroy(plugin_); }

 private:
  const char* file_;
  std::unique_ptr<clap_test::ClapLibrary> library_;
  std::unique_ptr<clap_test::ClapInstance> instance_;
  const clap_plugin_t* plugin_ = nullptr;
  const clap_plugin_gui_t* gui_ = nullptr;
  std::vector<clap_test::ParamChange> settings_[zvk_rt::kSettings];
};

class Vst3EditorHost final : public EditorHost {
 public:
  Vst3EditorHost(zvk_vst3_host::Library& library, const std::uint8_t* id)
      : instance_(library.factory(), id) {
    for (std::size_t s = 0; s < zvk_rt::kSettings; ++s) {
      for (std::uint32_t c = 0; c < zvk_rt::kControls; ++c) {
        const zvk_daw::DawParameter& p = zvk_daw::kDawParameters[c];
        settings_[s].Add(c, (zvk_rt::SettingValue(c, s) - p.minimum) / (p.maximum - p.minimum));
      }
    }
  }
  ~Vst3EditorHost() override {
    if (view_ != nullptr) v3_cpp_obj_unref(view_);
    instance_.Stop();
  }
  bool Open(editor_test::ParentWindow& parent) override {
    if (!instance_.created() || !instance_.Start(zvk_rt::kRate, 4096)) return false;
    view_ = zvk_vst3_host::Controller(instance_.controller)
                ->create_view(instance_.controller, "editor");
    return view_ != nullptr && v3_cpp_obj(view_)->set_frame(view_, frame_.frame()) == V3_OK &&
           v3_cpp_obj(view_)->attached(view_, reinterpret_cast<void*>(parent.id()),
                                       V3_VIEW_PLATFORM_TYPE_X11) == V3_OK;
  }
  void Block(std::size_t block, const float* main, const float* sidechain, float* out,
             std::uint32_t frames) override {
    meters_.Clear();
    instance_.Process(main, sidechain, out, static_cast<std::int32_t>(frames),
                      &settings_[block % zvk_rt::kSettings], &meters_);
  }
  void Reset() override {
    v3_audio_processor** p = instance_.processor;
    zvk_vst3_host::Processor(p)->set_processing(p, 0);
    zvk_vst3_host::Processor(p)->set_processing(p, 1);
  }
  void RunTimers() override { frame_.RunTimers(); }
  std::size_t timerCount() const override { return frame_.timerCount(); }
  std::size_t edits() const override {
    std::size_t begun = 0;
    for (const auto& call : instance_.handler.calls) begun += call.kind == 'b' ? 1 : 0;
    return begun;
  }
  void Close() override { v3_cpp_obj(view_)->removed(view_); }

 private:
  zvk_vst3_host::Instance instance_;
  zvk_vst3_host::PlugFrame frame_;
  v3_plugin_view** view_ = nullptr;
  zvk_vst3_host::ParameterChanges settings_[zvk_rt::kSettings];
  zvk_vst3_host::ParameterChanges meters_;
};

// The editor's timers and the display's events for a while, as a host's
// idle main loop, then the reference meter's lit pixels as the screen shows.
int ReferenceMeterLit(EditorHost& host, editor_test::ParentWindow& parent) {
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    host.RunTimers();
    parent.Sync();
  }
  const zvk_editor::Rect r =
      zvk_editor::LayoutFor(zvk_editor::kBaseWidth, zvk_editor::kBaseHeight).referenceMeter;
  return parent.Grab().Count(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.w),
                             static_cast<int>(r.h), editor_test::kReferenceColour);
}

void RunWithEditorOpen(EditorHost& host, const std::string& name) {
  ASSERT_TRUE(TheCounter().loaded()) << "run with LD_PRELOAD of the real-time counter";
  auto parent = editor_test::ParentWindow::Open(zvk_editor::kBaseWidth, zvk_editor::kBaseHeight);
  ASSERT_NE(parent, nullptr) << "no X display: run under tests/daw/with_xvfb.sh";
  ASSERT_TRUE(host.Open(*parent)) << name;
  ASSERT_EQ(host.timerCount(), 1u) << name << ": the editor registered no timer to draw by";

  std::vector<float> main(zvk_rt::kLongest), sidechain(zvk_rt::kLongest), out(zvk_rt::kLongest);
  for (std::uint32_t k = 0; k < zvk_rt::kLongest; ++k) {
    main[k] = 0.25f * std::sin(0.043f * static_cast<float>(k));
    sidechain[k] =
        0.5f * std::sin(0.0072f * static_cast<float>(k)) * (k % 9000 < 4500 ? 1.0f : 0.01f);
  }
  const int referenceBefore = ReferenceMeterLit(host, *parent);
  const zvk_rt::Plan plan = zvk_rt::BlockPlan();
  zvk_rt_counts audio{}, editor{};
  std::atomic<bool> measuring{false}, audioDone{false};
  std::atomic<long> editorRounds{0};
  std::thread audioThread([&] {
    std::size_t block = 0;
    for (std::uint32_t frames : plan.warmUp) {
      host.Block(block++, main.data(), sidechain.data(), out.data(), frames);
    }
    host.Reset();
    // The measured blocks start once the editor has drawn a round under
    // the counter, however late a loaded machine schedules it.
    measuring = true;
    while (editorRounds.load() < 2) std::this_thread::yield();
    TheCounter().arm();
    for (std::size_t i = 0; i < plan.measured.size(); ++i) {
      if (i % 50 == 49) host.Reset();
      // The blocks run far faster than real time: every tenth waits, by
      // spinning (a system call would count), for another round of the
      // editor's, so that it draws throughout.
      if (i % 10 == 9) {
        const long seen = editorRounds.load();
        while (editorRounds.load() == seen) {
        }
      }
      host.Block(block++, main.data(), sidechain.data(), out.data(), plan.measured[i]);
    }
    TheCounter().read(&audio);
    audioDone = true;
  });
  // The editor's first frames outside the count.
  while (!measuring) {
    host.RunTimers();
    parent->Sync();
    std::this_thread::yield();
  }
  // A user moves a slider in the editor now and then meanwhile.
  const zvk_editor::Rect slider =
      zvk_editor::LayoutFor(zvk_editor::kBaseWidth, zvk_editor::kBaseHeight)
          .controls[ParamSensitivityPercent];
  const std::size_t editsBefore = host.edits();
  TheCounter().arm();
  while (!audioDone) {
    if (editorRounds % 8 == 7) {
      const float to = editorRounds % 16 == 7 ? 0.8f : 0.2f;
      parent->Drag(static_cast<int>(slider.x + 0.5f * slider.w), static_cast<int>(slider.CentreY()),
                   static_cast<int>(slider.x + to * slider.w));
    }
    host.RunTimers();
    parent->Sync();
    ++editorRounds;
  }
  TheCounter().read(&editor);
  audioThread.join();

  zvk_rt::ExpectQuiet(audio, name + ", audio thread with the editor open");
  EXPECT_GT(audio.locks, 0) << name << ": the counter saw none of the module's locks";
  for (float sample : out) ASSERT_TRUE(std::isfinite(sample)) << name;
  EXPECT_GT(editorRounds.load(), static_cast<long>(plan.measured.size() / 10)) << name;
  EXPECT_GT(editor.locks, 0) << name << ": the editor drew without X or OpenGL locking anything";
  EXPECT_EQ(zvk_rt::SharedLocks(audio, editor), 0)
      << name << ": the editor's thread took a lock of the audio thread's (of "
      << editor.distinctLocks << " it took)";
  EXPECT_GT(host.edits(), editsBefore) << name << ": no edit reached the host";
  // It drew what the audio thread metered: the reference, silent before.
  EXPECT_GT(ReferenceMeterLit(host, *parent), referenceBefore + 100) << name;
  host.Close();
  EXPECT_EQ(host.timerCount(), 0u) << name << ": the editor's timer outlived it";
}

TEST(RealTimeEditor, ClapAudioThreadStaysQuietWhileTheEditorDraws) {
  for (const char* file : {"zvktech-sidechain.clap", "zvktech-stereo.clap"}) {
    ClapEditorHost host(file);
    RunWithEditorOpen(host, file);
  }
}

constexpr v3_tuid kVst3Sidechain = V3_ID(0x344EBE88, 0xD73A4175, 0x994DB270, 0x3F231AF7);
constexpr v3_tuid kVst3Stereo = V3_ID(0x44F7DACD, 0x2E174C11, 0x91CB0D41, 0xA5F193B0);

TEST(RealTimeEditor, Vst3AudioThreadStaysQuietWhileTheEditorDraws) {
  zvk_vst3_host::Library library(zvk_vst3_host::BinaryInBundle(ZVK_VST3_BUNDLE));
  ASSERT_NE(library.factory(), nullptr) << library.error;
  for (const std::uint8_t* id : {kVst3Sidechain, kVst3Stereo}) {
    Vst3EditorHost host(library, id);
    RunWithEditorOpen(host, id == kVst3Sidechain ? "VST3 sidechain" : "VST3 stereo");
  }
}

}  // namespace
