// The VST3 plugins' editor through IPlugView, attached to a parent window on
// the test's X display (xvfb-run), driven by the frame's run loop: its size
// follows the host's content scale, it draws the lift and the reference as
// they move (read from the processor through the meters' link), and a
// control moved in it reaches the host as beginEdit, performEdit, endEdit
// and the processor: with the host's next process call while processing,
// through the controller's message while not.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

#include "plugins/daw/daw_parameters.h"
#include "plugins/daw/daw_state.h"
#include "plugins/editor/editor_layout.h"
#include "tests/daw/editor_signal.h"
#include "tests/daw/vst3_host/vst3_host.h"
#include "tests/daw/x11_window.h"

namespace {

using namespace zvk_vst3_host;
using editor_test::Feed;
using editor_test::ParentWindow;
using editor_test::Pixels;

constexpr v3_tuid kSidechainId = V3_ID(0x344EBE88, 0xD73A4175, 0x994DB270, 0x3F231AF7);

Library& Bundle() {
  static Library library(BinaryInBundle(ZVK_VST3_BUNDLE));
  return library;
}

double Normalised(std::uint32_t id, float plain) {
  const zvk_daw::DawParameter& p = zvk_daw::kDawParameters[id];
  return (plain - p.minimum) / (p.maximum - p.minimum);
}

// A host with the plugin, its editor's view and the frame around it.
struct Host {
  // `connect`: the host connects processor and controller in this process.
  explicit Host(bool connect = true) : instance(Bundle().factory(), kSidechainId, connect) {}
  ~Host() {
    if (view != nullptr) {
      v3_cpp_obj(view)->removed(view);
      v3_cpp_obj_unref(view);
    }
  }
  bool MakeView() {
    view = Controller(instance.controller)->create_view(instance.controller, "editor");
    return view != nullptr && v3_cpp_obj(view)->set_frame(view, frame.frame()) == V3_OK;
  }
  bool SetScale(float factor) {
    v3_plugin_view_content_scale** scale = nullptr;
    if (v3_cpp_obj_query_interface(view, v3_plugin_view_content_scale_iid, &scale) != V3_OK) {
      return false;
    }
    const bool ok = v3_cpp_obj(scale)->set_content_scale_factor(scale, factor) == V3_OK;
    v3_cpp_obj_unref(scale);
    return ok;
  }
  bool Attach(ParentWindow& parent) {
    return v3_cpp_obj(view)->attached(view, reinterpret_cast<void*>(parent.id()),
                                      V3_VIEW_PLATFORM_TYPE_X11) == V3_OK;
  }
  // `seconds` of audio with the reference at `db` dBFS, the run loop's
  // timer firing every 1600 frames, then time for the window to be drawn.
  void Play(ParentWindow& parent, double seconds, double db, ParameterChanges* changes = nullptr) {
    const auto frames = static_cast<std::uint32_t>(seconds * editor_test::kRate);
    const Feed feed(frames, db);
    std::vector<float> output(editor_test::kBlock);
    std::uint32_t sinceTimer = 0;
    for (std::uint32_t at = 0; at + editor_test::kBlock <= frames; at += editor_test::kBlock) {
      ASSERT_EQ(instance.Process(feed.main.data() + at, feed.reference.data() + at, output.data(),
                                 editor_test::kBlock, at == 0 ? changes : nullptr),
                V3_OK);
      sinceTimer += editor_test::kBlock;
      if (sinceTimer >= 1600) {
        sinceTimer = 0;
        frame.RunTimers();
      }
    }
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      frame.RunTimers();
      parent.Sync();
    }
  }

  Instance instance;
  PlugFrame frame;
  v3_plugin_view** view = nullptr;
};

void WaitForChild(Host& host, ParentWindow& parent, int width, int height, int* w, int* h) {
  for (int i = 0; i < 40; ++i) {
    host.frame.RunTimers();
    parent.Sync();
    parent.ChildSize(w, h);
    if (*w == width && *h == height) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int Lit(const Pixels& pixels, const zvk_editor::Rect& r, std::uint32_t colour) {
  return pixels.Count(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.w),
                      static_cast<int>(r.h), colour);
}

class Vst3Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Bundle().factory(), nullptr) << Bundle().error;
    parent = ParentWindow::Open(1800, 1100);
    ASSERT_NE(parent, nullptr) << "no X display: run under xvfb-run";
    host = std::make_unique<Host>();
    ASSERT_TRUE(host->instance.created());
    ASSERT_TRUE(host->MakeView());
  }
  std::unique_ptr<ParentWindow> parent;
  std::unique_ptr<Host> host;
};

TEST_F(Vst3Editor, OffersAnX11ViewSizedByTheContentScale) {
  v3_plugin_view** view = host->view;
  EXPECT_EQ(Controller(host->instance.controller)->create_view(host->instance.controller, "other"),
            nullptr);
  EXPECT_EQ(v3_cpp_obj(view)->is_platform_type_supported(view, V3_VIEW_PLATFORM_TYPE_X11), V3_TRUE);
  EXPECT_NE(v3_cpp_obj(view)->is_platform_type_supported(view, V3_VIEW_PLATFORM_TYPE_HWND),
            V3_TRUE);
  EXPECT_NE(v3_cpp_obj(view)->attached(view, reinterpret_cast<void*>(parent->id()),
                                       V3_VIEW_PLATFORM_TYPE_HWND),
            V3_OK);
  ASSERT_TRUE(host->SetScale(2.0f));
  v3_view_rect rect{};
  ASSERT_EQ(v3_cpp_obj(view)->get_size(view, &rect), V3_OK);
  EXPECT_EQ(rect.right - rect.left, 2 * zvk_editor::kBaseWidth);
  EXPECT_EQ(rect.bottom - rect.top, 2 * zvk_editor::kBaseHeight);
  ASSERT_TRUE(host->Attach(*parent));
  EXPECT_EQ(host->frame.timerCount(), 1u);
  int w = 0;
  int h = 0;
  WaitForChild(*host, *parent, 2 * zvk_editor::kBaseWidth, 2 * zvk_editor::kBaseHeight, &w, &h);
  EXPECT_EQ(w, 2 * zvk_editor::kBaseWidth);
  EXPECT_EQ(h, 2 * zvk_editor::kBaseHeight);

  // A smaller size than the view takes is raised to its least.
  v3_view_rect small{0, 0, 10, 10};
  EXPECT_EQ(v3_cpp_obj(view)->can_resize(view), V3_TRUE);
  ASSERT_EQ(v3_cpp_obj(view)->check_size_constraint(view, &small), V3_OK);
  EXPECT_EQ(small.right, 2 * zvk_editor::kMinimumWidth);
  EXPECT_EQ(small.bottom, 2 * zvk_editor::kMinimumHeight);
  v3_view_rect bigger{0, 0, 1700, 1000};
  ASSERT_EQ(v3_cpp_obj(view)->on_size(view, &bigger), V3_OK);
  WaitForChild(*host, *parent, 1700, 1000, &w, &h);
  EXPECT_EQ(w, 1700);
  EXPECT_EQ(h, 1000);

  // A new scale while open: the editor is made again and asks for its size.
  ASSERT_TRUE(host->SetScale(1.0f));
  ASSERT_EQ(host->frame.resizes.size(), 1u);
  EXPECT_EQ(host->frame.resizes[0].right, 850);
  EXPECT_EQ(host->frame.resizes[0].bottom, 500);
  WaitForChild(*host, *parent, 850, 500, &w, &h);
  EXPECT_EQ(w, 850);

  ASSERT_EQ(v3_cpp_obj(view)->removed(view), V3_OK);
  EXPECT_EQ(host->frame.timerCount(), 0u) << "the timer goes with the editor";
  for (int i = 0; i < 40 && parent->Child() != 0; ++i) {
    parent->Sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(parent->Child(), 0u);
}

TEST_F(Vst3Editor, DrawsTheLiftAndTheReferenceAsTheyMove) {
  ASSERT_TRUE(host->instance.Start(editor_test::kRate));
  ASSERT_TRUE(host->SetScale(1.0f));
  ASSERT_TRUE(host->Attach(*parent));
  const zvk_editor::Layout layout =
      zvk_editor::LayoutFor(zvk_editor::kBaseWidth, zvk_editor::kBaseHeight);
  ParameterChanges raised;
  raised.Add(ParamSensitivityPercent, 1.0);
  raised.Add(ParamReferenceGainDb, Normalised(ParamReferenceGainDb, 12.0f));
  host->Play(*parent, 3.0, -60.0, &raised);
  const Pixels quiet = parent->Grab();
  host->Play(*parent, 6.0, -12.0);
  const Pixels loud = parent->Grab();

  const int quietBar = Lit(quiet, layout.liftMeter, editor_test::kLiftColour);
  const int loudBar = Lit(loud, layout.liftMeter, editor_test::kLiftColour);
  // The loud rumble lifts by more than 9 dB: over 9/13 of the meter.
  EXPECT_LT(quietBar, 0.1 * layout.liftMeter.w * layout.liftMeter.h);
  EXPECT_GT(loudBar, 9.0 / 13.0 * layout.liftMeter.w * layout.liftMeter.h) << quietBar;
  const float area = layout.referenceMeter.w * layout.referenceMeter.h;
  EXPECT_LT(Lit(quiet, layout.referenceMeter, editor_test::kReferenceColour), 0.25 * area);
  EXPECT_GT(Lit(loud, layout.referenceMeter, editor_test::kReferenceColour), 0.7 * area);
}

TEST_F(Vst3Editor, AControlMovedInTheEditorReachesTheHostAndTheProcessor) {
  ASSERT_TRUE(host->SetScale(1.0f));
  ASSERT_TRUE(host->Attach(*parent));
  const zvk_editor::Layout layout =
      zvk_editor::LayoutFor(zvk_editor::kBaseWidth, zvk_editor::kBaseHeight);
  host->frame.RunTimers();
  parent->Sync();
  const auto drag = [&](std::uint32_t id, float to) {
    const zvk_editor::Rect& r = layout.controls[id];
    const int toX = static_cast<int>(r.x + to * r.w);
    host->instance.handler.calls.clear();
    parent->Drag(static_cast<int>(r.x + 0.05f * r.w), static_cast<int>(r.CentreY()), toX);
    host->frame.RunTimers();
    const zvk_daw::DawParameter& p = zvk_daw::kDawParameters[id];
    return zvk_daw::HeldValue(id, p.minimum + (toX - r.x) / r.w * (p.maximum - p.minimum));
  };
  const auto expectGesture = [&](std::uint32_t id, float plain) {
    const auto& calls = host->instance.handler.calls;
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().kind, 'b');
    EXPECT_EQ(calls.front().id, id);
    EXPECT_EQ(calls.back().kind, 'e');
    EXPECT_EQ(calls.back().id, id);
    EXPECT_EQ(calls[calls.size() - 2].kind, 'p');
    EXPECT_NEAR(calls[calls.size() - 2].value, Normalised(id, plain), 1e-6);
    EXPECT_EQ(host->instance.handler.callsUnderLock, 0);
    EXPECT_NEAR(Controller(host->instance.controller)
                    ->get_parameter_normalised(host->instance.controller, id),
                Normalised(id, plain), 1e-6);
  };
  const auto processorHolds = [&](std::uint32_t id) {
    zvk_daw::ControlValues values{};
    const std::vector<std::uint8_t> state = host->instance.SaveState();
    EXPECT_TRUE(zvk_daw::ReadState(
        std::string_view(reinterpret_cast<const char*>(state.data()), state.size()), &values));
    return zvk_daw::HostValue(id, values[id]);
  };

  // Not processing: the controller's message carries it to the processor.
  const float sensitivity = drag(ParamSensitivityPercent, 0.3f);
  ASSERT_NE(sensitivity, zvk_daw::kDawParameters[ParamSensitivityPercent].defaultValue);
  expectGesture(ParamSensitivityPercent, sensitivity);
  EXPECT_EQ(processorHolds(ParamSensitivityPercent), sensitivity);

  // Processing: the host hands the edit on with its next process call.
  ASSERT_TRUE(host->instance.Start(editor_test::kRate));
  const float ceiling = drag(ParamCeilingPercent, 0.4f);
  expectGesture(ParamCeilingPercent, ceiling);
  ParameterChanges next;
  next.Add(ParamCeilingPercent, host->instance.handler.edits[ParamCeilingPercent]);
  host->Play(*parent, 0.02, -30.0, &next);
  EXPECT_EQ(processorHolds(ParamCeilingPercent), ceiling);

  // A preset button is the host's program change, and the controller shows it.
  const std::uint32_t car = 2;
  const zvk_editor::Rect& button = layout.presets[car];
  host->instance.handler.calls.clear();
  parent->Drag(static_cast<int>(button.CentreX()), static_cast<int>(button.CentreY()),
               static_cast<int>(button.CentreX()));
  host->frame.RunTimers();
  const v3_param_id program = zvk_daw::kParameterCount;
  const double normalised = car / (zvk_daw::FactoryPresets().size() - 1.0);
  const auto& calls = host->instance.handler.calls;
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].kind, 'p');
  EXPECT_EQ(calls[1].id, program);
  EXPECT_DOUBLE_EQ(calls[1].value, normalised);
  const zvk_daw::ControlValues& values = zvk_daw::FactoryPresets()[car].values;
  for (std::uint32_t id = 0; id < zvk_daw::kControlCount; ++id) {
    EXPECT_NEAR(Controller(host->instance.controller)
                    ->get_parameter_normalised(host->instance.controller, id),
                Normalised(id, zvk_daw::HostValue(id, values[id])), 1e-6)
        << id;
  }
}

// A host that keeps the controller apart from the processor (no connection
// between them here): the editor draws the lift the host passes on as the
// meter parameter, and leaves the reference meter empty.
TEST_F(Vst3Editor, WithoutTheProcessorsLinkTheLiftComesFromTheMeterParameter) {
  host.reset();
  host = std::make_unique<Host>(false);
  ASSERT_TRUE(host->instance.created());
  ASSERT_TRUE(host->MakeView());
  ASSERT_TRUE(host->SetScale(1.0f));
  ASSERT_TRUE(host->Attach(*parent));
  v3_edit_controller** controller = host->instance.controller;
  ASSERT_EQ(Controller(controller)
                ->set_parameter_normalised(controller, zvk_daw::kMeterLiftDb,
                                           Normalised(zvk_daw::kMeterLiftDb, 10.0f)),
            V3_OK);
  for (int i = 0; i < 4; ++i) {
    host->frame.RunTimers();
    parent->Sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const Pixels shown = parent->Grab();
  const zvk_editor::Layout layout =
      zvk_editor::LayoutFor(zvk_editor::kBaseWidth, zvk_editor::kBaseHeight);
  // 10 dB of the meter's 13, within a few rows.
  const float area = layout.liftMeter.w * layout.liftMeter.h;
  const int lit = Lit(shown, layout.liftMeter, editor_test::kLiftColour);
  EXPECT_GT(lit, (10.0 / 13.0 - 0.05) * area);
  EXPECT_LT(lit, (10.0 / 13.0 + 0.05) * area);
  EXPECT_EQ(Lit(shown, layout.referenceMeter, editor_test::kReferenceColour), 0);
}

}  // namespace
