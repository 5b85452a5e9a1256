// The CLAP plugins' editor through the gui extension, in a parent window on
// the test's X display (xvfb-run): it opens at its size and scale, resizes,
// draws the lift and the reference as they move, and a control moved in it
// reaches the processor and the host as gesture and value events.
#include <clap/ext/gui.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "plugins/daw/daw_parameters.h"
#include "plugins/daw/daw_state.h"
#include "plugins/editor/editor_layout.h"
#include "tests/daw/clap_host.h"
#include "tests/daw/editor_signal.h"
#include "tests/daw/x11_window.h"

namespace {

using clap_test::ClapInstance;
using clap_test::ClapLibrary;
using clap_test::OutEvent;
using editor_test::Feed;
using editor_test::ParentWindow;
using editor_test::Pixels;

struct Opened {
  std::unique_ptr<ClapLibrary> library;
  std::unique_ptr<ClapInstance> instance;
  const clap_plugin_gui_t* gui = nullptr;
};

Opened Load(const char* file) {
  Opened opened;
  std::string error;
  opened.library = ClapLibrary::Load(std::string(ZVK_CLAP_DIR) + "/" + file, &error);
  EXPECT_NE(opened.library, nullptr) << error;
  if (opened.library == nullptr) return opened;
  opened.instance = ClapInstance::Create(*opened.library);
  EXPECT_NE(opened.instance, nullptr);
  if (opened.instance == nullptr) return opened;
  const clap_plugin_t* plugin = opened.instance->plugin();
  opened.gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
  EXPECT_NE(opened.gui, nullptr);
  return opened;
}

// The editor made, scaled and embedded in `parent`, shown.
bool OpenEditor(const Opened& opened, ParentWindow& parent, double scale) {
  const clap_plugin_t* plugin = opened.instance->plugin();
  const clap_plugin_gui_t& gui = *opened.gui;
  if (!gui.create(plugin, CLAP_WINDOW_API_X11, false)) return false;
  if (!gui.set_scale(plugin, scale)) return false;
  clap_window_t window{};
  window.api = CLAP_WINDOW_API_X11;
  window.x11 = parent.id();
  return gui.set_parent(plugin, &window) && gui.show(plugin);
}

// `seconds` of audio with the reference at `db` dBFS, the host's timer
// firing every 1600 frames as a main loop would, then the window drawn.
void Play(ClapInstance& instance, ParentWindow& parent, double seconds, double db) {
  const auto frames = static_cast<std::uint32_t>(seconds * editor_test::kRate);
  const Feed feed(frames, db);
  std::vector<float> output(editor_test::kBlock);
  std::uint32_t sinceTimer = 0;
  for (std::uint32_t done = 0; done + editor_test::kBlock <= frames; done += editor_test::kBlock) {
    ASSERT_TRUE(instance.Process(feed.main.data() + done, feed.reference.data() + done,
                                 output.data(), editor_test::kBlock));
    sinceTimer += editor_test::kBlock;
    if (sinceTimer >= 1600) {
      sinceTimer = 0;
      instance.RunTimers();
    }
  }
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    instance.RunTimers();
    parent.Sync();
  }
}

// The child's size once the X server has taken the editor's requests (it
// runs on a display connection of its own), or what it is after 2 s.
void ChildSizeAfterRequests(ClapInstance& instance, ParentWindow& parent, int expectedWidth,
                            int expectedHeight, int* width, int* height) {
  for (int i = 0; i < 40; ++i) {
    instance.RunTimers();
    parent.Sync();
    parent.ChildSize(width, height);
    if (*width == expectedWidth && *height == expectedHeight) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int Lit(const Pixels& pixels, const zvk_editor::Rect& r, std::uint32_t colour) {
  return pixels.Count(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.w),
                      static_cast<int>(r.h), colour);
}

TEST(ClapEditor, OffersEmbeddedX11Only) {
  Opened opened = Load("zvktech-sidechain.clap");
  ASSERT_NE(opened.gui, nullptr);
  const clap_plugin_t* plugin = opened.instance->plugin();
  EXPECT_TRUE(opened.gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, false));
  EXPECT_FALSE(opened.gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, true));
  EXPECT_FALSE(opened.gui->is_api_supported(plugin, CLAP_WINDOW_API_WAYLAND, false));
  EXPECT_FALSE(opened.gui->create(plugin, CLAP_WINDOW_API_WIN32, false));
  ASSERT_TRUE(opened.gui->create(plugin, CLAP_WINDOW_API_X11, false));
  EXPECT_EQ(opened.instance->timerCount(), 1u);
  EXPECT_FALSE(opened.gui->create(plugin, CLAP_WINDOW_API_X11, false)) << "one editor at a time";
  // A parent of another API, or none, embeds nothing.
  clap_window_t window{};
  window.api = CLAP_WINDOW_API_WIN32;
  EXPECT_FALSE(opened.gui->set_parent(plugin, &window));
  EXPECT_FALSE(opened.gui->set_parent(plugin, nullptr));
  EXPECT_FALSE(opened.gui->show(plugin));
  opened.gui->destroy(plugin);
  EXPECT_EQ(opened.instance->timerCount(), 0u) << "the timer goes with the editor";
}

TEST(ClapEditor, SizedByTheHostsScaleAndResizable) {
  auto parent = ParentWindow::Open(1800, 1100);
  ASSERT_NE(parent, nullptr) << "no X display: run under xvfb-run";
  Opened opened = Load("zvktech-sidechain.clap");
  ASSERT_NE(opened.gui, nullptr);
  const clap_plugin_t* plugin = opened.instance->plugin();
  ASSERT_TRUE(OpenEditor(opened, *parent, 2.0));
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ASSERT_TRUE(opened.gui->get_size(plugin, &width, &height));
  EXPECT_EQ(width, 2u * zvk_editor::kBaseWidth);
  EXPECT_EQ(height, 2u * zvk_editor::kBaseHeight);
  EXPECT_FALSE(opened.gui->set_scale(plugin, 1.0)) << "the scale is set before the window";
  int childWidth = 0;
  int childHeight = 0;
  ChildSizeAfterRequests(*opened.instance, *parent, static_cast<int>(width),
                         static_cast<int>(height), &childWidth, &childHeight);
  ASSERT_NE(parent->Child(), 0u);
  EXPECT_EQ(childWidth, static_cast<int>(width));
  EXPECT_EQ(childHeight, static_cast<int>(height));

  // Too small is the least the view takes, at its scale.
  std::uint32_t w = 10;
  std::uint32_t h = 10;
  ASSERT_TRUE(opened.gui->can_resize(plugin));
  ASSERT_TRUE(opened.gui->adjust_size(plugin, &w, &h));
  EXPECT_EQ(w, 2u * zvk_editor::kMinimumWidth);
  EXPECT_EQ(h, 2u * zvk_editor::kMinimumHeight);
  ASSERT_TRUE(opened.gui->set_size(plugin, 1600, 1000));
  ChildSizeAfterRequests(*opened.instance, *parent, 1600, 1000, &childWidth, &childHeight);
  EXPECT_EQ(childWidth, 1600);
  EXPECT_EQ(childHeight, 1000);
  opened.gui->destroy(plugin);
  for (int i = 0; i < 40 && parent->Child() != 0; ++i) {
    parent->Sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(parent->Child(), 0u) << "the editor's window goes with it";
}

TEST(ClapEditor, DrawsTheLiftAndTheReferenceAsTheyMove) {
  auto parent = ParentWindow::Open(zvk_editor::kBaseWidth, zvk_editor::kBaseHeight);
  ASSERT_NE(parent, nullptr) << "no X display: run under xvfb-run";
  Opened opened = Load("zvktech-sidechain.clap");
  ASSERT_NE(opened.gui, nullptr);
  ClapInstance& instance = *opened.instance;
  ASSERT_TRUE(instance.Activate(editor_test::kRate, 4096));
  ASSERT_TRUE(OpenEditor(opened, *parent, 1.0));
  const zvk_editor::Layout layout =
      zvk_editor::LayoutFor(zvk_editor::kBaseWidth, zvk_editor::kBaseHeight);

  // Raised as a user would for a noisy room, so that the lift is large.
  instance.Flush({{ParamSensitivityPercent, 100.0}, {ParamReferenceGainDb, 12.0}});
  Play(instance, *parent, 3.0, -60.0);
  const Pixels quiet = parent->Grab();
  const double quietLift = instance.Value(zvk_daw::kMeterLiftDb);
  Play(instance, *parent, 6.0, -12.0);
  const Pixels loud = parent->Grab();
  const double loudLift = instance.Value(zvk_daw::kMeterLiftDb);
  if (const char* path = std::getenv("ZVK_EDITOR_SCREENSHOT")) loud.WritePpm(path);

  ASSERT_GT(loudLift, quietLift + 3.0) << "the signal must lift for the meter to show it";
  // The lift bar grows by its share of the meter's height (to 13 dB).
  const int quietBar = Lit(quiet, layout.liftMeter, editor_test::kLiftColour);
  const int loudBar = Lit(loud, layout.liftMeter, editor_test::kLiftColour);
  const double expected = (loudLift - std::max(0.0, quietLift)) / zvk_daw::kLiftMeterMaximumDb *
                          layout.liftMeter.h * layout.liftMeter.w;
  EXPECT_GT(loudBar - quietBar, 0.7 * expected) << quietBar << " -> " << loudBar;
  EXPECT_LT(loudBar - quietBar, 1.3 * expected + layout.liftMeter.w * 2);
  // -60 dBFS is a sliver of a meter from -70 to 0; -6 nearly all of it.
  const int quietReference = Lit(quiet, layout.referenceMeter, editor_test::kReferenceColour);
  const int loudReference = Lit(loud, layout.referenceMeter, editor_test::kReferenceColour);
  const float area = layout.referenceMeter.w * layout.referenceMeter.h;
  EXPECT_LT(quietReference, 0.25 * area);
  EXPECT_GT(loudReference, 0.8 * area);
  // The graph has drawn the rise in its right part.
  EXPECT_GT(Lit(loud, layout.liftGraph, editor_test::kLiftColour),
            Lit(quiet, layout.liftGraph, editor_test::kLiftColour));
}

// A drag on a slider, a click on bypass and on a preset, as a user makes them.
TEST(ClapEditor, AControlMovedInTheEditorReachesTheProcessorAndTheHost) {
  auto parent = ParentWindow::Open(zvk_editor::kBaseWidth, zvk_editor::kBaseHeight);
  ASSERT_NE(parent, nullptr) << "no X display: run under xvfb-run";
  Opened opened = Load("zvktech-sidechain.clap");
  ASSERT_NE(opened.gui, nullptr);
  ClapInstance& instance = *opened.instance;
  ASSERT_TRUE(instance.Activate(editor_test::kRate, 4096));
  ASSERT_TRUE(OpenEditor(opened, *parent, 1.0));
  Play(instance, *parent, 0.1, -30.0);
  instance.TakeOutEvents();
  const zvk_editor::Layout layout =
      zvk_editor::LayoutFor(zvk_editor::kBaseWidth, zvk_editor::kBaseHeight);

  struct Case {
    std::uint32_t id;
    float from, to;  // where the pointer goes, as a share of the slider's width
    float expected;  // the control's value after (NaN: the value at `to`)
  };
  const zvk_daw::DawParameter& reference = zvk_daw::kDawParameters[ParamReferenceGainDb];
  const Case cases[] = {
      {ParamSensitivityPercent, 0.1f, 0.75f, NAN},
      {ParamCeilingPercent, 0.9f, 0.3f, NAN},
      {ParamReferenceGainDb, 0.5f, -0.2f, reference.minimum},  // past either end: clamped
      {ParamReferenceGainDb, 0.5f, 1.2f, reference.maximum},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.id);
    const zvk_editor::Rect& r = layout.controls[c.id];
    const int toX = static_cast<int>(r.x + c.to * r.w);
    if (std::isnan(c.expected)) {
      const zvk_daw::DawParameter& p = zvk_daw::kDawParameters[c.id];
      c.expected =
          zvk_daw::HeldValue(c.id, p.minimum + (toX - r.x) / r.w * (p.maximum - p.minimum));
    }
    ASSERT_NE(instance.Value(c.id), c.expected);
    parent->Drag(static_cast<int>(r.x + c.from * r.w), static_cast<int>(r.CentreY()), toX);
    instance.RunTimers();
    EXPECT_GT(instance.flushRequests(), 0u);
    EXPECT_EQ(instance.Value(c.id), c.expected) << "the core holds the new value";
    Play(instance, *parent, 0.01, -30.0);  // the next block hands the events over
    const std::vector<OutEvent> events = instance.TakeOutEvents();
    std::vector<OutEvent> mine;
    for (const OutEvent& e : events) {
      if (e.id == c.id) mine.push_back(e);
    }
    ASSERT_GE(mine.size(), 3u);
    EXPECT_EQ(mine.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(mine.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ(mine[mine.size() - 2].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(mine[mine.size() - 2].value, c.expected);
  }

  // Bypass: a click toggles it, the host hears it, the output is the input.
  ASSERT_EQ(instance.Value(ParamEngineEnable), 0.0);
  const zvk_editor::Rect& bypass = layout.bypass;
  parent->Drag(static_cast<int>(bypass.CentreX()), static_cast<int>(bypass.CentreY()),
               static_cast<int>(bypass.CentreX()));
  instance.RunTimers();
  EXPECT_EQ(instance.Value(ParamEngineEnable), 1.0);
  Play(instance, *parent, 0.01, -30.0);
  bool heard = false;
  for (const OutEvent& e : instance.TakeOutEvents()) {
    heard =
        heard || (e.id == ParamEngineEnable && e.type == CLAP_EVENT_PARAM_VALUE && e.value == 1.0);
  }
  EXPECT_TRUE(heard);

  // A preset button sets every control the preset holds, and tells the host.
  const std::uint32_t speech = 1;
  const zvk_editor::Rect& button = layout.presets[speech];
  parent->Drag(static_cast<int>(button.CentreX()), static_cast<int>(button.CentreY()),
               static_cast<int>(button.CentreX()));
  instance.RunTimers();
  const zvk_daw::ControlValues& values = zvk_daw::FactoryPresets()[speech].values;
  Play(instance, *parent, 0.01, -30.0);
  const std::vector<OutEvent> presetEvents = instance.TakeOutEvents();
  for (std::uint32_t id = 0; id < zvk_daw::kControlCount; ++id) {
    SCOPED_TRACE(id);
    const double value = zvk_daw::HostValue(id, values[id]);
    EXPECT_EQ(instance.Value(id), value);
    bool told = false;
    for (const OutEvent& e : presetEvents) {
      told = told || (e.id == id && e.type == CLAP_EVENT_PARAM_VALUE && e.value == value);
    }
    EXPECT_TRUE(told);
  }
}

}  // namespace
