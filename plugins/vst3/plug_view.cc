/*
 * Shows the shared editor in an X11 window the host supplies and ties it to the controller. Host
 * calls enter through the function tables near the end, whose functions find the PlugView behind
 * the interface pointer and forward to it. The frame has to be set before the view is attached,
 * because the timer that drives the editor comes from the frame's run loop. In the other direction
 * the editor calls the EditorHost methods, which read and set the controller's parameters and
 * report edits to the host's component handler. Size and scale are kept here, outside the editor,
 * so they hold before one opens and when one is replaced.
 */
#include "plugins/vst3/plug_view.h"

#include <cstring>
#include <memory>

#include "plugins/editor/editor.h"
#include "plugins/vst3/parameters.h"

namespace zvk_vst3 {
namespace {

// How often the host's run loop drives the editor: about 30 frames a second.
constexpr std::uint64_t kTimerPeriodMs = 33;

// Counted by reference, and itself holds references on the controller, the frame and, while
// attached, the run loop.
class PlugView final : public RefCounted, public zvk_editor::EditorHost {
 public:
  explicit PlugView(Controller& controller) : controller_(controller) {
    controller_.AddRef();
    zvk_editor::DefaultSize(scale_, &width_, &height_);
  }
  // The editor goes first, as it calls back into this object and through it into the controller;
  // the controller's reference is dropped last.
  ~PlugView() override {
    Removed();
    SetFrame(nullptr);
    controller_.Release();
  }

  v3_result Query(const v3_tuid iid, void** obj);

  // IPlugView.
  v3_result Attached(void* parent, const char* type) {
    // A second call while an editor is open is refused, so the running timer and editor are not
    // replaced.
    if (editor_ != nullptr || parent == nullptr || !Supported(type)) return V3_FALSE;
    parent_ = reinterpret_cast<std::uintptr_t>(parent);
    // Started before the editor opens: without a frame that offers a run loop nothing would drive
    // it. If opening then fails, Removed takes the timer back.
    if (!StartTimer()) return V3_FALSE;
    editor_ = zvk_editor::Editor::Open(parent_, scale_, *this);
    if (editor_ == nullptr) {
      Removed();
      return V3_FALSE;
    }
    editor_->SetSize(width_, height_);
    editor_->Show();
    return V3_OK;
  }
  // Works at any stage, attached or not: Attached uses it to undo a half-finished start and the
  // destructor calls it again.
  v3_result Removed() {
    editor_.reset();
    if (runLoop_ != nullptr) {
      v3_cpp_obj(runLoop_)->unregister_timer(runLoop_,
                                             reinterpret_cast<v3_timer_handler**>(&timer));
      v3_cpp_obj_unref(runLoop_);
      runLoop_ = nullptr;
    }
    return V3_OK;
  }
  v3_result GetSize(v3_view_rect* rect) const {
    if (rect == nullptr) return V3_INVALID_ARG;
    std::uint32_t width = width_;
    std::uint32_t height = height_;
    // An open editor's own size wins over the stored one.
    if (editor_ != nullptr) editor_->Size(&width, &height);
    *rect = {0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    return V3_OK;
  }
  v3_result OnSize(v3_view_rect* rect) {
    if (rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top) {
      return V3_INVALID_ARG;
    }
    width_ = static_cast<std::uint32_t>(rect->right - rect->left);
    height_ = static_cast<std::uint32_t>(rect->bottom - rect->top);
    zvk_editor::ClampSize(scale_, &width_, &height_);
    if (editor_ != nullptr) editor_->SetSize(width_, height_);
    return V3_OK;
  }
  v3_result SetFrame(v3_plugin_frame** frame) {
    // The new frame is referenced before the old is released, so setting the same frame twice
    // cannot drop its last reference in between.
    if (frame != nullptr) v3_cpp_obj_ref(frame);
    if (frame_ != nullptr) v3_cpp_obj_unref(frame_);
    frame_ = frame;
    return V3_OK;
  }
  v3_result CheckSizeConstraint(v3_view_rect* rect) const {
    if (rect == nullptr) return V3_INVALID_ARG;
    // An empty or inverted rectangle counts as 0 here, where OnSize refuses it; ClampSize then
    // settles the size and the top left corner stays put.
    auto width =
        static_cast<std::uint32_t>(rect->right > rect->left ? rect->right - rect->left : 0);
    auto height =
        static_cast<std::uint32_t>(rect->bottom > rect->top ? rect->bottom - rect->top : 0);
    zvk_editor::ClampSize(scale_, &width, &height);
    rect->right = rect->left + static_cast<std::int32_t>(width);
    rect->bottom = rect->top + static_cast<std::int32_t>(height);
    return V3_OK;
  }

  // IPlugViewContentScaleSupport: the sizes follow the scale; an open
  // editor is made again at it, and the host asked for the new size.
  v3_result SetContentScale(float factor) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(factor >= 0.5f && factor <= 8.0f)) return V3_INVALID_ARG;
    if (factor == scale_) return V3_OK;
    // Back to scale 1, up to the new factor, then rounded: 601 wide at scale 1 becomes 901.5 at
    // 1.5, and 902 after adding a half and truncating. This must come before scale_ changes.
    width_ = static_cast<std::uint32_t>(width_ / scale_ * factor + 0.5);
    height_ = static_cast<std::uint32_t>(height_ / scale_ * factor + 0.5);
    scale_ = factor;
    zvk_editor::ClampSize(scale_, &width_, &height_);
    if (editor_ != nullptr) {
      // The new editor is opened before the assignment destroys the old one. If opening fails none
      // is left, which OnTimer and the size calls allow for.
      editor_ = zvk_editor::Editor::Open(parent_, scale_, *this);
      if (editor_ != nullptr) {
        editor_->SetSize(width_, height_);
        editor_->Show();
      }
      if (frame_ != nullptr) {
        v3_view_rect rect{0, 0, static_cast<std::int32_t>(width_),
                          static_cast<std::int32_t>(height_)};
        v3_cpp_obj(frame_)->resize_view(frame_, reinterpret_cast<v3_plugin_view**>(&view), &rect);
      }
    }
    return V3_OK;
  }

  void OnTimer() {
    if (editor_ != nullptr) editor_->Idle();
  }

  // EditorHost.
  float Value(std::uint32_t id) override {
    // `id` indexes the core's parameter table directly, so it must be below kParameterCount;
    // kPresetId is one past the end.
    return PlainValue(kDawParameters[id], controller_.Get(id));
  }
  void BeginEdit(std::uint32_t id) override {
    if (v3_component_handler** h = controller_.handler()) v3_cpp_obj(h)->begin_edit(h, id);
  }
  void PerformEdit(std::uint32_t id, float value) override {
    // The controller is updated first, and the host is then told the value read back from it, so
    // both hold the same number. Without a handler the controller still changes.
    const double normalised = Normalised(kDawParameters[id], value);
    controller_.Set(id, normalised);
    if (v3_component_handler** h = controller_.handler()) {
      v3_cpp_obj(h)->perform_edit(h, id, controller_.Get(id));
    }
  }
  void EndEdit(std::uint32_t id) override {
    if (v3_component_handler** h = controller_.handler()) v3_cpp_obj(h)->end_edit(h, id);
  }
  // The program change, as the host's own preset list makes it.
  void LoadPreset(std::uint32_t index) override {
    const double last = PresetCount() - 1;
    // Inverse of PresetIndex: with 5 presets, index 1 gives 0.25, which maps back to 1. A single
    // preset gives 0 rather than dividing by zero.
    const double normalised = last > 0 ? index / last : 0.0;
    controller_.Set(kPresetId, normalised);
    if (v3_component_handler** h = controller_.handler()) {
      // The editor makes one call for a preset, so the whole begin, perform and end sequence is
      // sent here.
      v3_cpp_obj(h)->begin_edit(h, kPresetId);
      v3_cpp_obj(h)->perform_edit(h, kPresetId, normalised);
      v3_cpp_obj(h)->end_edit(h, kPresetId);
    }
  }
  bool ReadMeters(zvk_daw::MeterSnapshot* out) override {
    if (const zvk_daw::MeterChannel* meters = controller_.meters()) return meters->Read(out);
    // Bridged: the meters the host passes as parameters.
    zvk_daw::MeterSnapshot snapshot;
    snapshot.liftDb = Value(zvk_daw::kMeterLiftDb);
    snapshot.gainState = Value(zvk_daw::kMeterGainState);
    // The count rises only when a value differs from the last reading, so an unchanged pair is
    // handed out again under its old count.
    if (snapshot.liftDb != fallback_.liftDb || snapshot.gainState != fallback_.gainState) {
      snapshot.count = fallback_.count + 1;
      fallback_ = snapshot;
    }
    *out = fallback_;
    return true;
  }

  // One face for each interface, pairing its function table with this object. The host holds a
  // face's address, so each lives as long as the view.
  Face view{};
  Face scale{};
  Face timer{};

 private:
  static bool Supported(const char* type) {
    return type != nullptr && std::strcmp(type, V3_VIEW_PLATFORM_TYPE_X11) == 0;
  }
  bool StartTimer() {
    if (frame_ == nullptr) return false;
    v3_run_loop** loop = nullptr;
    // A successful query returns a reference on the loop: it is released if registering fails,
    // otherwise kept in runLoop_ until Removed.
    if (v3_cpp_obj_query_interface(frame_, v3_run_loop_iid, &loop) != V3_OK || loop == nullptr) {
      return false;
    }
    if (v3_cpp_obj(loop)->register_timer(loop, reinterpret_cast<v3_timer_handler**>(&timer),
                                         kTimerPeriodMs) != V3_OK) {
      v3_cpp_obj_unref(loop);
      return false;
    }
    runLoop_ = loop;
    return true;
  }

  Controller& controller_;
  v3_plugin_frame** frame_ = nullptr;
  // Set only while the timer is registered, which is how Removed knows there is something to undo.
  v3_run_loop** runLoop_ = nullptr;
  // Kept from Attached so that a change of scale can open the new editor in the same window.
  std::uintptr_t parent_ = 0;
  float scale_ = 1.0f;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  zvk_daw::MeterSnapshot fallback_;
  std::unique_ptr<zvk_editor::Editor> editor_;
};

using Self = PlugView;

v3_result V3_API IsPlatformTypeSupported(void*, const char* type) {
  return type != nullptr && std::strcmp(type, V3_VIEW_PLATFORM_TYPE_X11) == 0 ? V3_TRUE : V3_FALSE;
}
v3_result V3_API Attached(void* self, void* parent, const char* type) {
  return OwnerOf<Self>(self)->Attached(parent, type);
}
v3_result V3_API Removed(void* self) { return OwnerOf<Self>(self)->Removed(); }
// Wheel and key events are reported as not handled.
v3_result V3_API OnWheel(void*, float) { return V3_FALSE; }
v3_result V3_API OnKey(void*, std::int16_t, std::int16_t, std::int16_t) { return V3_FALSE; }
v3_result V3_API GetSize(void* self, v3_view_rect* rect) {
  return OwnerOf<Self>(self)->GetSize(rect);
}
v3_result V3_API OnSize(void* self, v3_view_rect* rect) {
  return OwnerOf<Self>(self)->OnSize(rect);
}
v3_result V3_API OnFocus(void*, v3_bool) { return V3_OK; }
v3_result V3_API SetFrame(void* self, v3_plugin_frame** frame) {
  return OwnerOf<Self>(self)->SetFrame(frame);
}
v3_result V3_API CanResize(void*) { return V3_TRUE; }
v3_result V3_API CheckSizeConstraint(void* self, v3_view_rect* rect) {
  return OwnerOf<Self>(self)->CheckSizeConstraint(rect);
}
v3_result V3_API SetContentScaleFactor(void* self, float factor) {
  return OwnerOf<Self>(self)->SetContentScale(factor);
}
void V3_API OnTimer(void* self) { OwnerOf<Self>(self)->OnTimer(); }

// Entries are matched by position, so their order must follow the interface; OnKey stands twice,
// for key down and key up.
constexpr v3_plugin_view_cpp kViewTable = {
    {Unknown<Self>::QueryInterface, Unknown<Self>::Ref, Unknown<Self>::Unref},
    {IsPlatformTypeSupported, Attached, Removed, OnWheel, OnKey, OnKey, GetSize, OnSize, OnFocus,
     SetFrame, CanResize, CheckSizeConstraint}};
constexpr v3_plugin_view_content_scale_cpp kScaleTable = {
    {Unknown<Self>::QueryInterface, Unknown<Self>::Ref, Unknown<Self>::Unref},
    {SetContentScaleFactor}};
constexpr v3_timer_handler_cpp kTimerTable = {
    {Unknown<Self>::QueryInterface, Unknown<Self>::Ref, Unknown<Self>::Unref}, {OnTimer}};

v3_result PlugView::Query(const v3_tuid iid, void** obj) {
  if (obj == nullptr) return V3_INVALID_ARG;
  // The base interface is answered with the view face whichever face is asked, so a host comparing
  // those pointers sees one object.
  if (Offer(this, view, iid, v3_funknown_iid, obj) ||
      Offer(this, view, iid, v3_plugin_view_iid, obj) ||
      Offer(this, scale, iid, v3_plugin_view_content_scale_iid, obj) ||
      Offer(this, timer, iid, v3_timer_handler_iid, obj)) {
    return V3_OK;
  }
  *obj = nullptr;
  return V3_NO_INTERFACE;
}

}  // namespace

v3_plugin_view** CreatePlugView(Controller& controller, const char* name) {
  if (name == nullptr || std::strcmp(name, "editor") != 0) return nullptr;
  // A failed allocation gives null here instead of an exception passing into the host.
  PlugView* view = new (std::nothrow) PlugView(controller);
  if (view == nullptr) return nullptr;
  // The faces must be filled before the pointer is returned, since the host calls through them.
  view->view = {&kViewTable, view};
  view->scale = {&kScaleTable, view};
  view->timer = {&kTimerTable, view};
  return reinterpret_cast<v3_plugin_view**>(&view->view);
}

}  // namespace zvk_vst3
