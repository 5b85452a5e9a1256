// The plugins' editor as each format's entry hosts it: one view embedded in
// a window the host gives, on the host's main (UI) thread alone. It reads
// the controls and the meters of the DAW core through EditorHost and hands
// every edit back to the format, which tells the host; it never touches the
// audio thread's work.
#pragma once

#include <cstdint>
#include <memory>

#include "plugins/daw/meter_channel.h"

namespace zvk_editor {

// What the view asks of the format. Every call comes on the UI thread.
class EditorHost {
 public:
  virtual ~EditorHost() = default;
  // A control's host value (daw_parameters.h).
  virtual float Value(std::uint32_t id) = 0;
  // A gesture on control `id`: begin, any number of values, end.
  virtual void BeginEdit(std::uint32_t id) = 0;
  virtual void PerformEdit(std::uint32_t id, float value) = 0;
  virtual void EndEdit(std::uint32_t id) = 0;
  virtual void LoadPreset(std::uint32_t index) = 0;
  // The newest meters; false leaves `out` as it was.
  virtual bool ReadMeters(zvk_daw::MeterSnapshot* out) = 0;
};

class Editor {
 public:
  // An X11 window of the editor inside `parent` (an X11 window id), sized
  // for `scale` (1 on a normal screen, 2 on a high-DPI one). Null when no
  // display or no OpenGL context can be had.
  static std::unique_ptr<Editor> Open(std::uintptr_t parent, double scale, EditorHost& host);
  virtual ~Editor() = default;

  // The host's timer: events in, meters sampled, a repaint when needed.
  virtual void Idle() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Physical pixels.
  virtual void SetSize(std::uint32_t width, std::uint32_t height) = 0;
  virtual void Size(std::uint32_t* width, std::uint32_t* height) const = 0;
  virtual double scale() const = 0;
  virtual std::uintptr_t window() const = 0;
};

// The default size in physical pixels at `scale`, and a size a host asks
// for clamped to what the view can take.
void DefaultSize(double scale, std::uint32_t* width, std::uint32_t* height);
void ClampSize(double scale, std::uint32_t* width, std::uint32_t* height);

}  // namespace zvk_editor
