// The CLAP gui extension over the shared editor (plugins/editor): embedded
// X11 windows only, driven by the host's timer on its main thread. The
// editor's edits go to the core at once (the audio thread takes them up at
// its next block) and to the host as gesture and value events, which the
// next process call, or the flush the editor asks for, hands over.
#include <clap/ext/gui.h>
#include <clap/ext/params.h>
#include <clap/ext/timer-support.h>

#include <cstring>
#include <memory>

#include "plugins/clap/extensions.h"
#include "plugins/clap/plugin.h"
#include "plugins/editor/editor.h"

namespace zvk_clap {

// How often the host's timer drives the editor: about 30 frames a second.
constexpr std::uint32_t kTimerPeriodMs = 33;

// One editor session, from the host's gui create to its destroy. It exists before the window does:
// Create makes it with a timer and a default size, and SetParent later opens the editor, which
// calls back through the EditorHost methods here.
struct ClapPlugin::Gui final : zvk_editor::EditorHost {
  explicit Gui(ClapPlugin& plugin) : plugin(plugin) {}

  float Value(std::uint32_t id) override { return plugin.core()->Parameter(id); }
  void BeginEdit(std::uint32_t id) override { ToHost({HostEdit::Begin, id, 0.0}); }
  // The core takes the value first and is then read back, so the host hears what the core holds
  // and not the raw argument.
  void PerformEdit(std::uint32_t id, float value) override {
    plugin.core()->SetParameter(id, value);
    ToHost({HostEdit::Value, id, plugin.core()->Parameter(id)});
  }
  void EndEdit(std::uint32_t id) override { ToHost({HostEdit::End, id, 0.0}); }
  // A refused preset sends nothing. The values go out without Begin and End, as no control is
  // being dragged.
  void LoadPreset(std::uint32_t index) override {
    if (!plugin.core()->LoadPreset(index)) return;
    // Every control the preset set, as the host's automation sees it.
    for (std::uint32_t id = 0; id < zvk_daw::kControlCount; ++id) {
      ToHost({HostEdit::Value, id, plugin.core()->Parameter(id)});
    }
  }
  bool ReadMeters(zvk_daw::MeterSnapshot* out) override {
    return plugin.core()->meterChannel().Read(out);
  }

  // Pushes before asking for the flush, so that the flush finds the edit. Without the host's
  // params extension the edit waits in the ring for the next process call. The ring takes one
  // writer, so this must stay on the main thread.
  void ToHost(const HostEdit& edit) {
    plugin.hostEdits().Push(edit);
    if (params != nullptr && params->request_flush != nullptr) params->request_flush(plugin.host());
  }

  ClapPlugin& plugin;
  const clap_host_params_t* params = nullptr;
  const clap_host_timer_support_t* timers = nullptr;
  // CLAP_INVALID_ID means that no timer is registered; any other value implies that timers is set,
  // which the deleter relies on.
  clap_id timer = CLAP_INVALID_ID;
  double scale = 1.0;
  // The size wanted while no editor exists; SetParent hands it to the new editor.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::unique_ptr<zvk_editor::Editor> editor;
};

// The editor goes first, since it was opened with this Gui as its host and may still call it. The
// timer is unregistered while the Gui that holds its id is still there.
void ClapPlugin::GuiDeleter::operator()(Gui* gui) const {
  if (gui == nullptr) return;
  gui->editor.reset();
  if (gui->timer != CLAP_INVALID_ID) gui->timers->unregister_timer(gui->plugin.host(), gui->timer);
  delete gui;
}

namespace {

// Null before Create and after Destroy, so the callbacks below test it before they use the
// session.
ClapPlugin::Gui* GuiOf(const clap_plugin_t* plugin) {
  ClapPlugin* instance = ClapPlugin::Of(plugin);
  return instance != nullptr ? instance->gui().get() : nullptr;
}

bool IsApiSupported(const clap_plugin_t*, const char* api, bool floating) {
  return api != nullptr && std::strcmp(api, CLAP_WINDOW_API_X11) == 0 && !floating;
}

bool GetPreferredApi(const clap_plugin_t*, const char** api, bool* floating) {
  if (api == nullptr || floating == nullptr) return false;
  *api = CLAP_WINDOW_API_X11;
  *floating = false;
  return true;
}

// Refuses a second session, and one before Init has made the core. Every early return after the
// allocation lets the local pointer run GuiDeleter, and the instance takes the Gui only once the
// timer is registered.
bool Create(const clap_plugin_t* plugin, const char* api, bool floating) {
  ClapPlugin* instance = ClapPlugin::Of(plugin);
  if (instance == nullptr || instance->core() == nullptr || instance->gui() != nullptr ||
      !IsApiSupported(plugin, api, floating)) {
    return false;
  }
  const clap_host_t* host = instance->host();
  const auto* timers = static_cast<const clap_host_timer_support_t*>(
      host->get_extension(host, CLAP_EXT_TIMER_SUPPORT));
  // Without the host's timer nothing would drive the editor.
  if (timers == nullptr || timers->register_timer == nullptr ||
      timers->unregister_timer == nullptr) {
    return false;
  }
  std::unique_ptr<ClapPlugin::Gui, ClapPlugin::GuiDeleter> gui(new (std::nothrow)
                                                                   ClapPlugin::Gui(*instance));
  if (gui == nullptr) return false;
  // May stay null, unlike the timer extension: ToHost checks it before use.
  gui->params = static_cast<const clap_host_params_t*>(host->get_extension(host, CLAP_EXT_PARAMS));
  gui->timers = timers;
  zvk_editor::DefaultSize(gui->scale, &gui->width, &gui->height);
  if (!timers->register_timer(host, kTimerPeriodMs, &gui->timer)) {
    // A failed call may have left something in the id; resetting it keeps the deleter from
    // unregistering a timer that was never registered.
    gui->timer = CLAP_INVALID_ID;
    return false;
  }
  instance->gui() = std::move(gui);
  return true;
}

void Destroy(const clap_plugin_t* plugin) {
  ClapPlugin* instance = ClapPlugin::Of(plugin);
  if (instance != nullptr) instance->gui().reset();
}

// Also resets the size to the default for the new scale, so a size set earlier is lost. The
// negated range test refuses NaN as well: 2.0 passes, 0.25 and NaN do not.
bool SetScale(const clap_plugin_t* plugin, double scale) {
  ClapPlugin::Gui* gui = GuiOf(plugin);
  // The scale is the window's from the start: it is taken before set_parent.
  if (gui == nullptr || gui->editor != nullptr || !(scale >= 0.5 && scale <= 8.0)) return false;
  gui->scale = scale;
  zvk_editor::DefaultSize(scale, &gui->width, &gui->height);
  return true;
}

bool GetSize(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height) {
  ClapPlugin::Gui* gui = GuiOf(plugin);
  if (gui == nullptr || width == nullptr || height == nullptr) return false;
  // Once open, the editor is asked for its own size; the stored numbers serve only before that.
  if (gui->editor != nullptr) {
    gui->editor->Size(width, height);
  } else {
    *width = gui->width;
    *height = gui->height;
  }
  return true;
}

bool CanResize(const clap_plugin_t*) { return true; }

// Width and height may change freely. The aspect ratio is not kept, so the two zeros for it carry
// no meaning.
bool GetResizeHints(const clap_plugin_t*, clap_gui_resize_hints_t* hints) {
  if (hints == nullptr) return false;
  *hints = {true, true, false, 0, 0};
  return true;
}

// Only corrects the host's proposal and stores nothing. It clamps as SetSize does, so a size
// returned here is judged by the same limits when it is set.
bool AdjustSize(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height) {
  ClapPlugin::Gui* gui = GuiOf(plugin);
  if (gui == nullptr || width == nullptr || height == nullptr) return false;
  zvk_editor::ClampSize(gui->scale, width, height);
  return true;
}

// Works with or without a window: the clamped size is stored either way and passed on at once if
// the editor is open.
bool SetSize(const clap_plugin_t* plugin, std::uint32_t width, std::uint32_t height) {
  ClapPlugin::Gui* gui = GuiOf(plugin);
  if (gui == nullptr) return false;
  zvk_editor::ClampSize(gui->scale, &width, &height);
  gui->width = width;
  gui->height = height;
  if (gui->editor != nullptr) gui->editor->SetSize(width, height);
  return true;
}

// Opens the editor inside the host's X11 window, once per session: a second call is refused while
// an editor exists. If opening fails the editor stays null, so the host may try again.
bool SetParent(const clap_plugin_t* plugin, const clap_window_t* window) {
  ClapPlugin::Gui* gui = GuiOf(plugin);
  if (gui == nullptr || gui->editor != nullptr || window == nullptr || window->api == nullptr ||
      std::strcmp(window->api, CLAP_WINDOW_API_X11) != 0) {
    return false;
  }
  gui->editor =
      zvk_editor::Editor::Open(static_cast<std::uintptr_t>(window->x11), gui->scale, *gui);
  if (gui->editor == nullptr) return false;
  gui->editor->SetSize(gui->width, gui->height);
  return true;
}

// Transient windows and titles belong to floating windows, which IsApiSupported refuses.
bool SetTransient(const clap_plugin_t*, const clap_window_t*) { return false; }
void SuggestTitle(const clap_plugin_t*, const char*) {}

bool Show(const clap_plugin_t* plugin) {
  ClapPlugin::Gui* gui = GuiOf(plugin);
  if (gui == nullptr || gui->editor == nullptr) return false;
  gui->editor->Show();
  return true;
}

bool Hide(const clap_plugin_t* plugin) {
  ClapPlugin::Gui* gui = GuiOf(plugin);
  if (gui == nullptr || gui->editor == nullptr) return false;
  gui->editor->Hide();
  return true;
}

// Ticks begin at Create, so those that come before SetParent find no editor and do nothing.
void OnTimer(const clap_plugin_t* plugin, clap_id timer) {
  ClapPlugin::Gui* gui = GuiOf(plugin);
  if (gui != nullptr && gui->editor != nullptr && timer == gui->timer) gui->editor->Idle();
}

}  // namespace

// The entries are matched by position, so their order must stay that of the CLAP struct.
const clap_plugin_gui_t kGuiExtension = {
    IsApiSupported, GetPreferredApi, Create,         Destroy,    SetScale,
    GetSize,        CanResize,       GetResizeHints, AdjustSize, SetSize,
    SetParent,      SetTransient,    SuggestTitle,   Show,       Hide};
const clap_plugin_timer_support_t kTimerSupportExtension = {OnTimer};

}  // namespace zvk_clap
