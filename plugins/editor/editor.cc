/*
 * Draws the plugin's editor with DGL and NanoVG and turns mouse input into control edits.
 * Editor::Open checks that a window can be made and builds a DglEditor, which owns the
 * application, the window and one View. Each Idle call samples the meters and control values from
 * the EditorHost, asks for a repaint if something moved, and then runs the window's events. Edits
 * go the other way, as BeginEdit, PerformEdit and EndEdit calls on the same host, which must
 * outlive the editor. Layout is in unscaled units, so drawing multiplies by the scale and mouse
 * positions are divided by it.
 */
#include "plugins/editor/editor.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "Application.hpp"
#include "NanoVG.hpp"
#include "Window.hpp"
#include "host/calibration.h"
#include "plugins/daw/daw_parameters.h"
#include "plugins/editor/editor_layout.h"

namespace zvk_editor {

namespace {

namespace dgl = ZvkDGL;
using Clock = std::chrono::steady_clock;

// The lift graph: one point every kGraphStep of wall time, ten seconds.
constexpr std::chrono::milliseconds kGraphStep{40};
// 10000 ms at 40 ms a point gives 250 points; the 40 repeats kGraphStep, so change both together.
constexpr std::size_t kGraphPoints = 10000 / 40;
// The reference meter's scale, dBFS.
constexpr float kReferenceLowDb = -70.0f;
constexpr float kReferenceHighDb = 0.0f;
// The lift graph and meter's scale, dB.
constexpr float kLiftLowDb = -12.0f;
constexpr float kLiftHighDb = zvk_daw::kLiftMeterMaximumDb;

// Maps a value linearly to 0..1 and pins it outside the range: -35 between -70 and 0 gives 0.5.
// The negated test also sends NaN to 0, so a bad value cannot reach the drawing coordinates.
float Fraction(float value, float low, float high) {
  if (!(value > low)) return 0.0f;
  return value >= high ? 1.0f : (value - low) / (high - low);
}

// The one widget that fills the window. Sample and the event handlers change its state, and
// painting reads that state plus the host's current control values. It must be made and destroyed
// with the window's OpenGL context current.
class View final : public dgl::NanoTopLevelWidget {
 public:
  View(dgl::Window& window, EditorHost& host, double scale)
      : dgl::NanoTopLevelWidget(window), host_(host), scale_(scale) {
    // Loads DGL's built-in font, which the Text calls rely on since no other font is set.
    loadSharedResources();
    lastPoint_ = Clock::now();
  }

  // The host's timer: new meters and a point of the graph, a repaint when
  // anything shown has moved.
  void Sample() {
    bool changed = false;
    zvk_daw::MeterSnapshot snapshot;
    // A failed read keeps the last meters on screen, and an unchanged count means the same
    // snapshot was read again. The count starts at 0, so nothing is taken until the first snapshot
    // has been written.
    if (host_.ReadMeters(&snapshot) && snapshot.count != meters_.count) {
      meters_ = snapshot;
      changed = true;
    }
    const Clock::time_point now = Clock::now();
    // One point is added for each 40 ms step that has passed, so the graph keeps wall time when
    // the timer is irregular. After 100 ms two points are added, both with the latest lift, and 20
    // ms carries over. After a 5 s gap one point is added, and the clock then restarts from now
    // instead of filling in the rest.
    while (now - lastPoint_ >= kGraphStep) {
      lastPoint_ += kGraphStep;
      graph_[graphNext_] = meters_.liftDb;
      graphNext_ = (graphNext_ + 1) % kGraphPoints;
      if (graphFilled_ < kGraphPoints) ++graphFilled_;
      changed = true;
      if (now - lastPoint_ > std::chrono::seconds(1)) lastPoint_ = now;  // after a stall
    }
    // Values are polled, so a change made outside this view, such as a loaded preset, also leads
    // to a repaint.
    for (std::uint32_t id = 0; id < zvk_daw::kControlCount; ++id) {
      const float value = host_.Value(id);
      if (value != shown_[id]) {
        shown_[id] = value;
        changed = true;
      }
    }
    if (changed) repaint();
  }

 protected:
  void onNanoDisplay() override {
    const float s = static_cast<float>(scale_);
    const float width = static_cast<float>(getWidth()) / s;
    const float height = static_cast<float>(getHeight()) / s;
    // The layout is computed afresh at every paint from the current window size, and the mouse
    // handlers test against this same copy, so clicks match what was last drawn.
    layout_ = LayoutFor(width, height);
    // From here on, one drawing unit is one layout unit: at scale 2, x = 100 lands on pixel 200.
    scale(s, s);

    Fill({0, 0, width, height}, dgl::Color(28, 30, 34));
    Text(12.0f, 20.0f, 15.0f, dgl::Color(230, 230, 230), "zvktech leveller", ALIGN_LEFT);
    DrawReferenceMeter();
    DrawLiftMeter();
    DrawBands();
    DrawGraph();
    DrawButtons();
    for (std::uint32_t id : kMainControls) DrawSlider(id, true);
    for (std::uint32_t id : kOtherControls) DrawSlider(id, false);
  }

  bool onMouse(const MouseEvent& event) override {
    const float x = static_cast<float>(event.pos.getX()) / static_cast<float>(scale_);
    const float y = static_cast<float>(event.pos.getY()) / static_cast<float>(scale_);
    if (event.button != 1) return false;
    if (!event.press) {
      // A release ends the open drag wherever the pointer is, which pairs the BeginEdit made at
      // the press. With no drag open, dragging_ is kNone and no EndEdit is sent.
      if (dragging_ < zvk_daw::kControlCount) host_.EndEdit(dragging_);
      dragging_ = kNone;
      return true;
    }
    if (layout_.bypass.Contains(x, y)) {
      Toggle(ParamEngineEnable);
      return true;
    }
    for (std::uint32_t i = 0; i < kPresetCount; ++i) {
      if (layout_.presets[i].Contains(x, y)) {
        host_.LoadPreset(i);
        repaint();
        return true;
      }
    }
    // Starts at 1 because control 0, the engine enable, is worked by the bypass button above.
    for (std::uint32_t id = 1; id < zvk_daw::kControlCount; ++id) {
      if (!layout_.controls[id].Contains(x, y)) continue;
      if (zvk_daw::kDawParameters[id].unit == zvk_daw::ParameterUnit::Switch) {
        Toggle(id);
      } else {
        // The edit is opened before MoveTo sends the first value, and the slider jumps to the
        // pointer at the press without waiting for motion. dragging_ then routes later motion here
        // even when the pointer leaves the slider.
        dragging_ = id;
        host_.BeginEdit(id);
        MoveTo(id, x);
      }
      return true;
    }
    return false;
  }

  bool onMotion(const MotionEvent& event) override {
    if (dragging_ >= zvk_daw::kControlCount) return false;
    MoveTo(dragging_, static_cast<float>(event.pos.getX()) / static_cast<float>(scale_));
    return true;
  }

 private:
  // Larger than any control id, so the single test against kControlCount also covers the case of
  // no drag.
  static constexpr std::uint32_t kNone = ~0u;

  void Toggle(std::uint32_t id) {
    host_.BeginEdit(id);
    host_.PerformEdit(id, host_.Value(id) > 0.5f ? 0.0f : 1.0f);
    host_.EndEdit(id);
    repaint();
  }

  void MoveTo(std::uint32_t id, float x) {
    const zvk_daw::DawParameter& p = zvk_daw::kDawParameters[id];
    const Rect& r = layout_.controls[id];
    // The position is clamped, so dragging past either end holds the minimum or maximum. A pointer
    // a quarter of the way along a 0 to 20 range asks for 5.
    const float t = std::clamp((x - r.x) / r.w, 0.0f, 1.0f);
    // HeldValue is applied before the comparison, so pointer movement that leads to the value
    // already held sends no edit.
    const float value = zvk_daw::HeldValue(id, p.minimum + t * (p.maximum - p.minimum));
    if (value != host_.Value(id)) host_.PerformEdit(id, value);
    repaint();
  }

  void Fill(const Rect& r, const dgl::Color& colour) {
    beginPath();
    rect(r.x, r.y, r.w, r.h);
    fillColor(colour);
    fill();
  }

  void Text(float x, float y, float size, const dgl::Color& colour, const char* text, int align) {
    fontSize(size);
    fillColor(colour);
    textAlign(align | ALIGN_BASELINE);
    // The parameter hides NanoVG's text method, hence this->. The null end pointer means the
    // string runs to its terminator.
    this->text(x, y, text, nullptr);
  }

  // A vertical bar from the bottom of `r` up to `fraction` of its height.
  void Bar(const Rect& r, float fraction, const dgl::Color& colour) {
    Fill(r, dgl::Color(48, 52, 58));
    // Nothing at all at the floor: an empty rectangle still leaves an
    // antialiased row.
    if (fraction > 0.0f) Fill({r.x, r.y + r.h * (1.0f - fraction), r.w, r.h * fraction}, colour);
  }

  void DrawReferenceMeter() {
    const Rect& r = layout_.referenceMeter;
    Bar(r, Fraction(meters_.referenceDb, kReferenceLowDb, kReferenceHighDb),
        dgl::Color(90, 160, 220));
    // Where the lift begins at the reference gain the controls hold.
    const float onset = static_cast<float>(zvk_host::kOnsetAtUnityGainDbfs) -
                        std::round(host_.Value(ParamReferenceGainDb));
    // y grows downwards, so the fraction is subtracted from 1. Each whole dB of reference gain
    // lowers the onset mark by one dB, until it is pinned at the end of the scale.
    const float y = r.y + r.h * (1.0f - Fraction(onset, kReferenceLowDb, kReferenceHighDb));
    Fill({r.x - 3.0f, y - 1.0f, r.w + 6.0f, 2.0f}, dgl::Color(250, 200, 60));
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(meters_.referenceDb));
    Text(r.CentreX(), r.y + r.h + 13.0f, 11.0f, dgl::Color(200, 200, 200), "Ref", ALIGN_CENTER);
    Text(r.CentreX(), r.y - 4.0f, 11.0f, dgl::Color(200, 200, 200), text, ALIGN_CENTER);
  }

  void DrawLiftMeter() {
    const Rect& r = layout_.liftMeter;
    Bar(r, Fraction(meters_.liftDb, 0.0f, kLiftHighDb), dgl::Color(110, 210, 120));
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f", static_cast<double>(meters_.liftDb));
    Text(r.CentreX(), r.y + r.h + 13.0f, 11.0f, dgl::Color(200, 200, 200), "Lift", ALIGN_CENTER);
    Text(r.CentreX(), r.y - 4.0f, 11.0f, dgl::Color(200, 200, 200), text, ALIGN_CENTER);
  }

  void DrawBands() {
    const Rect& r = layout_.bands;
    const float pitch = r.w / zvk_daw::kEditorBandCount;
    const float mid = r.y + 0.5f * r.h;
    Fill(r, dgl::Color(40, 44, 50));
    const bool extraBand = host_.Value(ParamExtraBandEnable) > 0.5f;
    for (int band = 0; band < zvk_daw::kEditorBandCount; ++band) {
      // The top band passes nothing while it is switched off.
      if (band == zvk_daw::kEditorBandCount - 1 && !extraBand) continue;
      const float db =
          std::clamp(meters_.bandDb[band], -zvk_daw::kBandMeterRangeDb, zvk_daw::kBandMeterRangeDb);
      // Full range reaches half the panel's height, so a gain of half the range draws a bar a
      // quarter of the panel high.
      const float h = 0.5f * r.h * db / zvk_daw::kBandMeterRangeDb;
      const float x = r.x + band * pitch + 2.0f;
      // A rectangle starts at its top edge: gains rise from mid - h, cuts hang down from mid. The
      // extra unit of height keeps a band at 0 dB visible.
      Fill({x, h >= 0.0f ? mid - h : mid, pitch - 4.0f, std::fabs(h) + 1.0f},
           dgl::Color(200, 140, 220));
    }
    Fill({r.x, mid, r.w, 1.0f}, dgl::Color(120, 120, 120));
    Text(r.x, r.y + r.h + 13.0f, 11.0f, dgl::Color(200, 200, 200), "Bands", ALIGN_LEFT);
    char text[32];
    // A negative gain state means no block has been measured yet, so a dash is shown in place of a
    // number.
    if (meters_.gainState < 0.0f) {
      std::snprintf(text, sizeof text, "Gain state -");
    } else {
      std::snprintf(text, sizeof text, "Gain state %.0f", static_cast<double>(meters_.gainState));
    }
    Text(r.x + r.w, r.y + r.h + 13.0f, 11.0f, dgl::Color(200, 200, 200), text, ALIGN_RIGHT);
  }

  void DrawGraph() {
    const Rect& r = layout_.liftGraph;
    Fill(r, dgl::Color(40, 44, 50));
    const float zeroY = r.y + r.h * (1.0f - Fraction(0.0f, kLiftLowDb, kLiftHighDb));
    Fill({r.x, zeroY, r.w, 1.0f}, dgl::Color(120, 120, 120));
    // A line needs at least two points.
    if (graphFilled_ > 1) {
      beginPath();
      for (std::size_t i = 0; i < graphFilled_; ++i) {
        // Walks the ring from oldest to newest; adding kGraphPoints first keeps the unsigned sum
        // from going below zero. With 3 points held and graphNext_ at 3, it visits 0, 1, 2; once
        // full with graphNext_ at 10, it starts at 10, the oldest.
        const std::size_t at = (graphNext_ + kGraphPoints - graphFilled_ + i) % kGraphPoints;
        // Points are aligned to the right: the newest is at the right edge, and a part-filled
        // graph grows leftwards from there.
        const float x = r.x + r.w * static_cast<float>(kGraphPoints - graphFilled_ + i) /
                                  static_cast<float>(kGraphPoints - 1);
        const float y = r.y + r.h * (1.0f - Fraction(graph_[at], kLiftLowDb, kLiftHighDb));
        if (i == 0) {
          moveTo(x, y);
        } else {
          lineTo(x, y);
        }
      }
      strokeColor(dgl::Color(110, 210, 120));
      strokeWidth(2.0f);
      stroke();
    }
    Text(r.x, r.y + r.h + 13.0f, 11.0f, dgl::Color(200, 200, 200), "Lift, last 10 s", ALIGN_LEFT);
  }

  void DrawButtons() {
    const bool bypassed = host_.Value(ParamEngineEnable) > 0.5f;
    Fill(layout_.bypass, bypassed ? dgl::Color(220, 90, 60) : dgl::Color(60, 64, 70));
    Text(layout_.bypass.CentreX(), layout_.bypass.y + 14.0f, 12.0f, dgl::Color(240, 240, 240),
         "Bypass", ALIGN_CENTER);
    const auto presets = zvk_daw::FactoryPresets();
    for (std::uint32_t i = 0; i < kPresetCount; ++i) {
      const Rect& r = layout_.presets[i];
      Fill(r, dgl::Color(60, 64, 70));
      char name[32];
      // The key is a view with no promised terminator, so its length is passed along; names over
      // 31 characters are cut.
      std::snprintf(name, sizeof name, "%.*s", static_cast<int>(presets[i].key.size()),
                    presets[i].key.data());
      Text(r.CentreX(), r.y + 14.0f, 12.0f, dgl::Color(240, 240, 240), name, ALIGN_CENTER);
    }
  }

  void DrawSlider(std::uint32_t id, bool large) {
    const zvk_daw::DawParameter& p = zvk_daw::kDawParameters[id];
    const Rect& r = layout_.controls[id];
    const float value = host_.Value(id);
    Fill(r, dgl::Color(48, 52, 58));
    const float t = Fraction(value, p.minimum, p.maximum);
    Fill({r.x, r.y, r.w * (value <= p.minimum ? 0.0f : t), r.h},
         large ? dgl::Color(90, 160, 220) : dgl::Color(80, 120, 160));
    char name[64];
    char text[32];
    std::snprintf(name, sizeof name, "%.*s", static_cast<int>(p.name.size()), p.name.data());
    if (!zvk_daw::ParameterText(id, value, text, sizeof text)) text[0] = '\0';
    const dgl::Color ink(230, 230, 230);
    // Large sliders carry their name above the track, small ones to its left; both show the value
    // inside at the right.
    if (large) {
      Text(r.x, r.y - 5.0f, 13.0f, ink, name, ALIGN_LEFT);
      Text(r.x + r.w - 4.0f, r.y + 0.5f * r.h + 5.0f, 14.0f, ink, text, ALIGN_RIGHT);
    } else {
      Text(r.x - 6.0f, r.y + 0.5f * r.h + 4.0f, 11.0f, ink, name, ALIGN_RIGHT);
      Text(r.x + r.w - 3.0f, r.y + 0.5f * r.h + 4.0f, 11.0f, ink, text, ALIGN_RIGHT);
    }
  }

  EditorHost& host_;
  const double scale_;
  // Set before the first paint so that an early mouse event is tested against real rectangles.
  Layout layout_ = LayoutFor(kBaseWidth, kBaseHeight);
  zvk_daw::MeterSnapshot meters_;
  std::array<float, zvk_daw::kControlCount> shown_{};
  std::array<float, kGraphPoints> graph_{};
  // The slot the next point goes into; once the ring is full, that is also the oldest point.
  std::size_t graphNext_ = 0;
  std::size_t graphFilled_ = 0;
  Clock::time_point lastPoint_;
  std::uint32_t dragging_ = kNone;
};

// Owns the DGL objects in the order they depend on each other: the window needs the application,
// and the view needs the window and its context.
class DglEditor final : public Editor {
 public:
  DglEditor(std::uintptr_t parent, double scale, EditorHost& host, std::uint32_t width,
            std::uint32_t height)
      : scale_(scale), app_(false), window_(app_, parent, width, height, scale, true) {
    {
      // The view's NanoVG context is made in the window's OpenGL context.
      const dgl::Window::ScopedGraphicsContext context(window_);
      view_ = std::make_unique<View>(window_, host, scale);
    }
    window_.setGeometryConstraints(static_cast<unsigned>(kMinimumWidth * scale),
                                   static_cast<unsigned>(kMinimumHeight * scale));
  }
  ~DglEditor() override {
    {
      // Destroying the view frees its NanoVG context, which needs the OpenGL context current, so
      // this comes before the window is closed.
      const dgl::Window::ScopedGraphicsContext context(window_);
      view_.reset();
    }
    window_.close();
  }

  void Idle() override {
    // Sampling comes first so that a repaint it asks for is already pending when the application
    // handles its events.
    view_->Sample();
    app_.idle();
  }
  void Show() override { window_.show(); }
  void Hide() override { window_.hide(); }
  void SetSize(std::uint32_t width, std::uint32_t height) override {
    // The host's request is limited before it reaches the window, so Size can report something
    // other than what was asked for.
    ClampSize(scale_, &width, &height);
    window_.setSize(width, height);
  }
  void Size(std::uint32_t* width, std::uint32_t* height) const override {
    *width = window_.getWidth();
    *height = window_.getHeight();
  }
  double scale() const override { return scale_; }
  std::uintptr_t window() const override { return window_.getNativeWindowHandle(); }

 private:
  const double scale_;
  dgl::Application app_;
  dgl::Window window_;
  std::unique_ptr<View> view_;
};

// Falls back to 1.0 for a scale outside 0.5 to 8; zero, negative values and NaN all fail the test
// and end up there too.
double SaneScale(double scale) { return scale >= 0.5 && scale <= 8.0 ? scale : 1.0; }

}  // namespace

void DefaultSize(double scale, std::uint32_t* width, std::uint32_t* height) {
  scale = SaneScale(scale);
  *width = static_cast<std::uint32_t>(std::lround(kBaseWidth * scale));
  *height = static_cast<std::uint32_t>(std::lround(kBaseHeight * scale));
}

void ClampSize(double scale, std::uint32_t* width, std::uint32_t* height) {
  scale = SaneScale(scale);
  const auto clamp = [scale](std::uint32_t value, int low, int high) {
    return std::clamp<std::uint32_t>(value, static_cast<std::uint32_t>(std::lround(low * scale)),
                                     static_cast<std::uint32_t>(high));
  };
  *width = clamp(*width, kMinimumWidth, kMaximumWidth);
  *height = clamp(*height, kMinimumHeight, kMaximumHeight);
}

std::unique_ptr<Editor> Editor::Open(std::uintptr_t parent, double scale, EditorHost& host) {
  if (parent == 0) return nullptr;
  // No display, no editor: DGL would abort without one.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  // This connection was only a probe and is not handed on to DGL.
  XCloseDisplay(display);
  scale = SaneScale(scale);
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  DefaultSize(scale, &width, &height);
  // A failure while building the window or view becomes a null result, so no exception passes into
  // the caller.
  try {
    return std::make_unique<DglEditor>(parent, scale, host, width, height);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace zvk_editor
