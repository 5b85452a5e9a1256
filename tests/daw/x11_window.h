// A host's parent window for the editor tests, on the display of DISPLAY
// (an Xvfb server under xvfb-run): the window a DAW would embed the editor
// in, grabs of its pixels as the screen shows them, and the mouse as a user
// moves it, sent to the window under the pointer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace editor_test {

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB, row after row
  std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
  // Pixels in [x, x+w) x [y, y+h) whose colour is within `tolerance` of
  // `colour` in each channel.
  int Count(int x, int y, int w, int h, std::uint32_t colour, int tolerance = 24) const;
  // A binary PPM (P6).
  bool WritePpm(const std::string& path) const;
};

class ParentWindow {
 public:
  // Null without a display.
  static std::unique_ptr<ParentWindow> Open(int width, int height);
  ~ParentWindow();
  std::uintptr_t id() const { return window_; }
  // The first child window (the embedded editor's), 0 when there is none.
  std::uintptr_t Child() const;
  std::uintptr_t ChildSize(int* width, int* height) const;
  // Handles the display's events and flushes them.
  void Sync();
  Pixels Grab() const;
  // A press of button 1 at (x, y) of the child, a drag to (toX, y), a release.
  void Drag(int x, int y, int toX);

 private:
  ParentWindow() = default;
  void* display_ = nullptr;
  std::uintptr_t window_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace editor_test
