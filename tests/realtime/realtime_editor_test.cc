// The CLAP plugins' audio path under the real-time counter while their
// editor is open: made, embedded in a parent window of the test's X display
// and shown on this (the main) thread, which then fires the editor's timer
// and handles the display's events as a host's main loop does, so that the
// editor reads the meters and redraws, while an audio thread runs the
// measured blocks. The audio thread may make no heap call, wait on no lock
// or condition and make no system call; the editor's thread (X and OpenGL
// take locks of their own) may take none of the locks the audio thread
// takes, which it would if it reached the module instance.
#include <clap/ext/gui.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "plugins/editor/editor_layout.h"
#include "tests/daw/clap_host.h"
#include "tests/daw/editor_signal.h"
#include "tests/daw/x11_window.h"
#include "tests/realtime/realtime_plan.h"
#include "tests/realtime/rt_counter_client.h"

namespace {

using zvk_rt::TheCounter;

// The editor's timer and the display's events for a while, as a host's idle
// main loop, then the reference meter's lit pixels as the screen shows them.
int ReferenceMeterLit(clap_test::ClapInstance& instance, editor_test::ParentWindow& parent) {
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    instance.RunTimers();
    parent.Sync();
  }
  const zvk_editor::Rect r =
      zvk_editor::LayoutFor(zvk_editor::kBaseWidth, zvk_editor::kBaseHeight).referenceMeter;
  return parent.Grab().Count(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.w),
                             static_cast<int>(r.h), editor_test::kReferenceColour);
}

bool OpenEditor(const clap_plugin_t* plugin, const clap_plugin_gui_t& gui,
                editor_test::ParentWindow& parent) {
  if (!gui.create(plugin, CLAP_WINDOW_API_X11, false)) return false;
  if (!gui.set_scale(plugin, 1.0)) return false;
  clap_window_t window{};
  window.api = CLAP_WINDOW_API_X11;
  window.x11 = parent.id();
  return gui.set_parent(plugin, &window) && gui.show(plugin);
}

void RunWithEditorOpen(const char* file) {
  ASSERT_TRUE(TheCounter().loaded()) << "run with LD_PRELOAD of the real-time counter";
  auto parent = editor_test::ParentWindow::Open(zvk_editor::kBaseWidth, zvk_editor::kBaseHeight);
  ASSERT_NE(parent, nullptr) << "no X display: run under tests/daw/with_xvfb.sh";
  std::string error;
  auto library = clap_test::ClapLibrary::Load(std::string(ZVK_CLAP_DIR) + "/" + file, &error);
  ASSERT_NE(library, nullptr) << error;
  auto instance = clap_test::ClapInstance::Create(*library);
  ASSERT_NE(instance, nullptr);
  const clap_plugin_t* plugin = instance->plugin();
  const auto* gui =
      static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
  ASSERT_NE(gui, nullptr);
  ASSERT_TRUE(instance->Activate(zvk_rt::kRate, 4096));
  ASSERT_TRUE(OpenEditor(plugin, *gui, *parent));
  ASSERT_EQ(instance->timerCount(), 1u) << "the editor registered no timer to draw by";

  std::vector<clap_test::ParamChange> settings[zvk_rt::kSettings];
  for (std::size_t s = 0; s < zvk_rt::kSettings; ++s) {
    for (std::uint32_t id = 0; id < zvk_rt::kControls; ++id) {
      settings[s].push_back({id, zvk_rt::SettingValue(id, s)});
    }
  }
  std::vector<float> main(zvk_rt::kLongest), sidechain(zvk_rt::kLongest), out(zvk_rt::kLongest);
  for (std::uint32_t k = 0; k < zvk_rt::kLongest; ++k) {
    main[k] = 0.25f * std::sin(0.043f * static_cast<float>(k));
    sidechain[k] =
        0.5f * std::sin(0.0072f * static_cast<float>(k)) * (k % 9000 < 4500 ? 1.0f : 0.01f);
  }
  const int referenceBefore = ReferenceMeterLit(*instance, *parent);
  const zvk_rt::Plan plan = zvk_rt::BlockPlan();
  zvk_rt_counts audio{}, editor{};
  std::atomic<bool> measuring{false}, audioDone{false};
  std::atomic<long> editorRounds{0};
  std::thread audioThread([&] {
    std::size_t block = 0;
    for (std::uint32_t frames : plan.warmUp) {
      instance->Process(main.data(), sidechain.data(), out.data(), frames,
                        settings[block++ % zvk_rt::kSettings]);
    }
    plugin->reset(plugin);
    // The measured blocks start once the editor has drawn a round under
    // the counter, however late a loaded machine schedules it.
    measuring = true;
    while (editorRounds.load() < 2) std::this_thread::yield();
    TheCounter().arm();
    for (std::size_t i = 0; i < plan.measured.size(); ++i) {
      if (i % 50 == 49) plugin->reset(plugin);
      // The blocks run far faster than real time: every tenth waits, by
      // spinning (a system call would count), for another round of the
      // editor's, so that it draws throughout.
      if (i % 10 == 9) {
        const long seen = editorRounds.load();
        while (editorRounds.load() == seen) {
        }
      }
      instance->Process(main.data(), sidechain.data(), out.data(), plan.measured[i],
                        settings[block++ % zvk_rt::kSettings]);
    }
    TheCounter().read(&audio);
    audioDone = true;
  });
  // The editor's first frames outside the count: the window mapped, the
  // OpenGL context and the fonts made.
  while (!measuring) {
    instance->RunTimers();
    parent->Sync();
    std::this_thread::yield();
  }
  TheCounter().arm();
  while (!audioDone) {
    instance->RunTimers();
    parent->Sync();
    ++editorRounds;
  }
  TheCounter().read(&editor);
  audioThread.join();

  zvk_rt::ExpectQuiet(audio, std::string(file) + ", audio thread with the editor open");
  EXPECT_GT(audio.locks, 0) << file << ": the counter saw none of the module's locks";
  for (float sample : out) ASSERT_TRUE(std::isfinite(sample)) << file;
  EXPECT_GT(editorRounds.load(), static_cast<long>(plan.measured.size() / 10)) << file;
  EXPECT_GT(editor.locks, 0) << file << ": the editor drew without X or OpenGL locking anything";
  EXPECT_EQ(zvk_rt::SharedLocks(audio, editor), 0)
      << file << ": the editor's thread took a lock of the audio thread's (of "
      << editor.distinctLocks << " it took)";
  // It drew what the audio thread metered: the reference, silent before.
  EXPECT_GT(ReferenceMeterLit(*instance, *parent), referenceBefore + 100) << file;
  gui->destroy(plugin);
  EXPECT_EQ(instance->timerCount(), 0u);
}

TEST(RealTimeEditor, ClapAudioThreadStaysQuietWhileTheEditorDraws) {
  for (const char* file : {"zvktech-sidechain.clap", "zvktech-stereo.clap"}) {
    SCOPED_TRACE(file);
    RunWithEditorOpen(file);
  }
}

}  // namespace
