/*
 * Gives editor tests a plain X11 window to act as parent, and the means to look at and operate
 * whatever child window is placed inside it. Open connects to the display and maps the window; the
 * child is then found by asking the server, not by keeping a handle. Grab copies the window's
 * contents into a Pixels, which can count colours in a rectangle or be written out as an image.
 * Drag sends mouse events straight to the child. Each of these uses the parent's own display
 * connection, which the destructor closes.
 */
#include "tests/daw/x11_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

namespace editor_test {

namespace {

Display* DisplayOf(void* display) { return static_cast<Display*>(display); }

// Returns a signed int so that Count can subtract two channels and take the absolute value. For
// 0x336699 a shift of 8 gives 0x66, or 102.
int Channel(std::uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); }

}  // namespace

// The rectangle is clipped to the image, so parts outside count as nothing. The tolerance applies
// to each channel separately: with 2, 0x122030 matches 0x102030 but 0x132030 does not.
int Pixels::Count(int x, int y, int w, int h, std::uint32_t colour, int tolerance) const {
  int count = 0;
  for (int row = std::max(0, y); row < std::min(height, y + h); ++row) {
    for (int column = std::max(0, x); column < std::min(width, x + w); ++column) {
      const std::uint32_t pixel = At(column, row);
      bool close = true;
      for (int shift : {16, 8, 0}) {
        close = close && std::abs(Channel(pixel, shift) - Channel(colour, shift)) <= tolerance;
      }
      count += close ? 1 : 0;
    }
  }
  return count;
}

bool Pixels::WritePpm(const std::string& path) const {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  for (std::uint32_t pixel : rgb) {
    const unsigned char bytes[3] = {static_cast<unsigned char>(pixel >> 16),
                                    static_cast<unsigned char>(pixel >> 8),
                                    static_cast<unsigned char>(pixel)};
    std::fwrite(bytes, 1, 3, file);
  }
  return std::fclose(file) == 0;
}

// Returns null when no display can be opened. The final XSync makes sure the server has handled
// the window's creation, so its id can be used from another connection straight away.
std::unique_ptr<ParentWindow> ParentWindow::Open(int width, int height) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  std::unique_ptr<ParentWindow> parent(new ParentWindow());
  parent->display_ = display;
  parent->width_ = width;
  parent->height_ = height;
  const int screen = DefaultScreen(display);
  parent->window_ =
      XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0,
                          BlackPixel(display, screen), BlackPixel(display, screen));
  XMapWindow(display, parent->window_);
  XSync(display, False);
  return parent;
}

ParentWindow::~ParentWindow() {
  if (display_ == nullptr) return;
  XDestroyWindow(DisplayOf(display_), window_);
  XCloseDisplay(DisplayOf(display_));
}

// Takes the first entry of the server's list, which is the bottom-most child in stacking order,
// and returns 0 if there is none or the query fails. Xlib allocates the list, so it is released
// here.
std::uintptr_t ParentWindow::Child() const {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(DisplayOf(display_), window_, &root, &parent, &children, &count) == 0) return 0;
  const std::uintptr_t child = count > 0 ? children[0] : 0;
  if (children != nullptr) XFree(children);
  return child;
}

// The size stays 0 by 0 when there is no child or its attributes can't be read; in the latter case
// the id is still returned.
std::uintptr_t ParentWindow::ChildSize(int* width, int* height) const {
  const std::uintptr_t child = Child();
  *width = 0;
  *height = 0;
  XWindowAttributes attributes{};
  if (child != 0 && XGetWindowAttributes(DisplayOf(display_), child, &attributes) != 0) {
    *width = attributes.width;
    *height = attributes.height;
  }
  return child;
}

// XSync with False keeps queued events, so the loop then removes and discards them.
void ParentWindow::Sync() {
  Display* display = DisplayOf(display_);
  XSync(display, False);
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
  }
}

// Returns the Pixels as constructed if the image can't be read. The window must be viewable for
// XGetImage, which is why Open maps it.
Pixels ParentWindow::Grab() const {
  Display* display = DisplayOf(display_);
  XSync(display, False);
  Pixels pixels;
  XImage* image = XGetImage(display, window_, 0, 0, width_, height_, AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  pixels.width = width_;
  pixels.height = height_;
  pixels.rgb.resize(static_cast<std::size_t>(width_) * height_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      // The fixed shifts rely on red, green and blue being eight bits wide at bits 16, 8 and 0.
      const std::uint32_t r = static_cast<std::uint32_t>((pixel & image->red_mask) >> 16) & 0xFF;
      const std::uint32_t g = static_cast<std::uint32_t>((pixel & image->green_mask) >> 8) & 0xFF;
      const std::uint32_t b = static_cast<std::uint32_t>(pixel & image->blue_mask) & 0xFF;
      pixels.rgb[static_cast<std::size_t>(y) * width_ + x] = (r << 16) | (g << 8) | b;
    }
  }
  XDestroyImage(image);
  return pixels;
}

// Sends a press, a single motion and a release at constant y, in the child's coordinates; the real
// pointer doesn't move. Without a child it does nothing.
void ParentWindow::Drag(int x, int y, int toX) {
  Display* display = DisplayOf(display_);
  const Window child = Child();
  if (child == 0) return;
  XEvent event{};
  event.xbutton.display = display;
  event.xbutton.window = child;
  event.xbutton.root = DefaultRootWindow(display);
  event.xbutton.same_screen = True;
  event.xbutton.x = x;
  event.xbutton.y = y;
  event.xbutton.button = Button1;
  event.type = ButtonPress;
  XSendEvent(display, child, True, ButtonPressMask, &event);
  XEvent motion{};
  motion.type = MotionNotify;
  motion.xmotion.display = display;
  motion.xmotion.window = child;
  motion.xmotion.root = DefaultRootWindow(display);
  motion.xmotion.same_screen = True;
  motion.xmotion.x = toX;
  motion.xmotion.y = y;
  motion.xmotion.state = Button1Mask;
  XSendEvent(display, child, True, PointerMotionMask | ButtonMotionMask, &motion);
  // Reuses the press event at the new x. An event's state holds the buttons down just before it,
  // so Button1Mask is set here but not on the press.
  event.type = ButtonRelease;
  event.xbutton.x = toX;
  event.xbutton.state = Button1Mask;
  XSendEvent(display, child, True, ButtonReleaseMask, &event);
  XSync(display, False);
}

}  // namespace editor_test
