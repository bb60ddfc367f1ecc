/*
 * Lets tests and scripts find, close and photograph windows on the $DISPLAY X server through one
 * Xlib connection. Calls that touch a window another program owns run inside an ErrorTrap, which
 * swaps in a handler that ignores X errors and, when it leaves scope, syncs so pending errors
 * arrive while it still holds, then restores the previous handler. find_window lists the root's
 * direct children and keeps the first viewable one with a matching name. screenshot and
 * drawn_share both go through capture, which copies an XImage into an 8-bit RGB pixbuf.
 * request_close sends the client message a window manager would send.
 */
#include "x11_tools.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <vector>

namespace tallyvane::testing {
namespace {

// A window can go between listing it and asking about it (a program that
// ends meanwhile). Xlib's default handler would end the whole test process
// for that; within a trap the call just fails.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display)
      : display_(display), previous_(XSetErrorHandler(&ErrorTrap::ignore)) {}
  ~ErrorTrap() {
    // Xlib reports errors asynchronously; syncing makes the server answer every request made
    // inside the trap, so their errors reach the ignoring handler and not the restored one.
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

 private:
  // Returning 0 drops the error; the failing call then shows failure through its own return value,
  // such as XFetchName or XGetWindowAttributes returning 0.
  static int ignore(Display*, XErrorEvent*) { return 0; }
  Display* display_;
  int (*previous_)(Display*, XErrorEvent*);
};

// No name is returned when the window has no name or has gone; the string Xlib allocated is copied
// before it is freed.
std::optional<std::string> window_name(Display* display, Window window) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) == 0 || name == nullptr) return std::nullopt;
  std::string text(name);
  XFree(name);
  return text;
}

// A window counts only when it and all its ancestors are mapped, so unmapped top-levels are
// skipped.
bool viewable(Display* display, Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

}  // namespace

// A null display_ means no server could be opened; connected() reports it, and find_window and
// screenshot then return empty results.
XDisplay::XDisplay() : display_(XOpenDisplay(nullptr)) {}

XDisplay::~XDisplay() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

std::optional<unsigned long> XDisplay::find_window(std::string_view name) const {
  if (display_ == nullptr) return std::nullopt;
  ErrorTrap trap(display_);
  // XQueryTree writes the root back into root; children is an Xlib-allocated array of count ids,
  // freed below.
  Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display_, root, &root, &parent, &children, &count) == 0) return std::nullopt;
  std::optional<unsigned long> found;
  // Stops at the first match, in the bottom-to-top stacking order XQueryTree returns.
  for (unsigned int i = 0; i < count && !found; ++i) {
    // A window without a name gives nullopt, which never compares equal to `name`.
    if (viewable(display_, children[i]) && window_name(display_, children[i]) == name) {
      found = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

void XDisplay::request_close(unsigned long window) const {
  ErrorTrap trap(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // The protocols message carries the protocol atom in l[0] and a timestamp in l[1];
  // zero-initialising the event leaves the other slots 0.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window. The flush sends
  // it now, because nothing else flushes this connection before the call returns.
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

namespace {

// Returns a new pixbuf that the caller unrefs, or null when the window is gone or cannot be read.
GdkPixbuf* capture(Display* display, Window window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0) return nullptr;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, image->width, image->height);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      guchar* out = pixels + y * stride + x * 3;
      // Each channel is masked and shifted down to one byte: with masks 0xff0000, 0x00ff00 and
      // 0x0000ff, pixel 0x123456 becomes the bytes 0x12, 0x34, 0x56.
      out[0] = static_cast<guchar>((pixel & image->red_mask) >> 16);
      out[1] = static_cast<guchar>((pixel & image->green_mask) >> 8);
      out[2] = static_cast<guchar>(pixel & image->blue_mask);
    }
  }
  XDestroyImage(image);
  return pixbuf;
}

}  // namespace

bool XDisplay::screenshot(const std::string& png_path) const {
  if (display_ == nullptr) return false;
  GdkPixbuf* pixbuf = nullptr;
  {
    // The trap is scoped to capture alone, so its sync and handler restore happen before the
    // pixbuf is saved.
    ErrorTrap trap(display_);
    pixbuf = capture(display_, DefaultRootWindow(display_));
  }
  if (pixbuf == nullptr) return false;
  const bool saved = gdk_pixbuf_save(pixbuf, png_path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

double XDisplay::drawn_share(unsigned long window) const {
  GdkPixbuf* pixbuf = nullptr;
  {
    ErrorTrap trap(display_);
    pixbuf = capture(display_, window);
  }
  if (pixbuf == nullptr) return 0;
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  long differing = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Each pixel's three bytes are compared with the top-left pixel at offset 0; a 10x10 capture
      // with 25 differing pixels gives 0.25.
      if (std::memcmp(pixels + y * stride + x * 3, pixels, 3) != 0) ++differing;
    }
  }
  g_object_unref(pixbuf);
  // An empty capture gives 0 instead of dividing by zero.
  return width * height == 0 ? 0 : static_cast<double>(differing) / (width * height);
}

unsigned long XDisplay::make_and_destroy_window() const {
  const Window window =
      XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(display_, window);
  // The sync waits until the server has processed the destroy, so the returned id already names a
  // window that no longer exists.
  XSync(display_, False);
  return window;
}

}  // namespace tallyvane::testing
