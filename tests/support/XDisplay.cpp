// A test's own connection to the X server: the application's windows as a window manager or a panel sees them,
// their properties, what the screen shows, and pointer and keyboard input through the XTEST extension.
#include "support/XDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace trelmark::testing {

// Finds, inspects and drives other programs' windows over an Xlib connection of its own. A test
// usually gets a window from find or find_type and passes it to the other calls. Queries wait for
// the server's answer, while request_close, click and press_key only flush their requests, so
// their effect may show up later. The connection is null when no server can be reached; get()
// shows this, and the other calls need an open one. The error handler is process-wide and stays
// installed after the object is gone, so failed requests show up only as zero or empty results.
XDisplay::XDisplay() : display_(XOpenDisplay(nullptr)) {
  // Windows come and go while we look at them; a request about one that just went is not a failure.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

XDisplay::~XDisplay() {
  if (display_) XCloseDisplay(display_);
}

XWindow XDisplay::root() const { return DefaultRootWindow(display_); }

XWindow XDisplay::find(pid_t pid, const std::string& title) const {
  XWindow found = 0;
  long found_area = 0;
  // Depth 1 searches the root's children and their children, which covers both unmanaged windows
  // and those inside a window manager's frame.
  find_in(root(), pid, title, 1, found, found_area);
  return found;
}

// Visits the tree below `under`, going into a window's children before testing the window itself.
// found and found_area are shared by the whole recursion, so the largest match wins across all
// levels; on a tie the first one met stays.
void XDisplay::find_in(XWindow under, pid_t pid, const std::string& title, int depth, XWindow& found,
                       long& found_area) const {
  Window root_window = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display_, under, &root_window, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    if (depth > 0) find_in(children[i], pid, title, depth - 1, found, found_area);
    auto owner = property_items(children[i], "_NET_WM_PID");
    // Windows without exactly one process id item, such as a window manager's frames, are passed
    // over, but their children have already been searched above.
    if (owner.size() != 1 || owner[0] != static_cast<unsigned long>(pid)) continue;
    char* name = nullptr;
    if (XFetchName(display_, children[i], &name) && name) {
      // Zeroed attributes give a window that vanished meanwhile an area of 0, which can never beat
      // found_area. Otherwise a 10x10 window counts 100 and loses to an 800x600 one with 480000.
      XWindowAttributes attributes{};
      XGetWindowAttributes(display_, children[i], &attributes);
      long area = static_cast<long>(attributes.width) * attributes.height;
      if (title == name && area > found_area) found = children[i], found_area = area;
      XFree(name);
    }
  }
  if (children) XFree(children);
}

XWindow XDisplay::find_type(const char* type) const {
  const Atom wanted = XInternAtom(display_, type, False);
  Window root_window = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  XWindow found = 0;
  if (!XQueryTree(display_, root(), &root_window, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    // The property may list several types in order of preference, so any of them may match. Only
    // direct children of the root are looked at here, without going into frames.
    for (unsigned long item : property_items(children[i], "_NET_WM_WINDOW_TYPE")) {
      if (item == wanted && viewable(children[i])) found = children[i];
    }
  }
  if (children) XFree(children);
  return found;
}

bool XDisplay::viewable(XWindow window) const {
  XWindowAttributes attributes{};
  // The round trip makes the server handle everything sent so far on this connection before the
  // state is read. IsViewable also requires every ancestor to be mapped, not just the window.
  XSync(display_, False);
  return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
}

std::array<int, 4> XDisplay::geometry(XWindow window) const {
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, window, &attributes);
  int x = 0, y = 0;
  Window child = 0;
  // The x and y in the attributes are relative to the parent, which may be a frame, so the
  // window's own origin is translated to root coordinates instead.
  XTranslateCoordinates(display_, window, root(), 0, 0, &x, &y, &child);
  return {x, y, attributes.width, attributes.height};
}

void XDisplay::request_close(XWindow window) const {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  // That client decides what to do, so the window may stay open.
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

bool XDisplay::has_focus(XWindow window) const {
  Window focus = 0;
  int revert = 0;
  XSync(display_, False);
  XGetInputFocus(display_, &focus, &revert);
  // The focus may sit on a child of the top-level window.
  for (Window w = focus; w && w != PointerRoot;) {
    if (w == window) return true;
    Window root_window = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, w, &root_window, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root_window) break;
    w = parent;
  }
  return false;
}

std::optional<std::pair<std::string, std::string>> XDisplay::window_class(XWindow window) const {
  XClassHint hint{};
  if (!XGetClassHint(display_, window, &hint)) return std::nullopt;
  // The strings are copied before Xlib's buffers are freed; a missing name becomes an empty
  // string, while a missing property gives no result at all.
  std::pair<std::string, std::string> names{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return names;
}

std::vector<unsigned long> XDisplay::property_items(XWindow window, const char* property) const {
  std::vector<unsigned long> items;
  // With True the atom is looked up but not created; if no client has ever interned the name, no
  // window can have the property.
  Atom name = XInternAtom(display_, property, True);
  if (name == 0) return items;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, window, name, 0, 1 << 24, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) == Success && data && format == 32) {
    // Xlib hands over format 32 items as an array of unsigned long, even where that type has 64
    // bits, so the data must not be read as 32-bit integers. Other formats give an empty list.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    items.assign(values, values + count);
  }
  if (data) XFree(data);
  return items;
}

ScreenArea XDisplay::capture(int x, int y, int width, int height) const {
  ScreenArea area{x, y, width, height, {}};
  XImage* image = XGetImage(display_, root(), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  // A refused request, such as a rectangle reaching off the screen, gives an area of size 0x0, so
  // that width and height still agree with the empty pixels.
  if (!image) return {x, y, 0, 0, {}};
  area.pixels.reserve(static_cast<std::size_t>(width) * height);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const unsigned long pixel = XGetPixel(image, column, row);
      // The shifts fit a visual that keeps red, green and blue in bits 16-23, 8-15 and 0-7: pixel
      // 0x336699 becomes {0x33, 0x66, 0x99}. Pixels are appended row by row, the order
      // ScreenArea::at relies on.
      area.pixels.push_back({static_cast<std::uint8_t>((pixel & image->red_mask) >> 16),
                             static_cast<std::uint8_t>((pixel & image->green_mask) >> 8),
                             static_cast<std::uint8_t>(pixel & image->blue_mask)});
    }
  }
  XDestroyImage(image);
  return area;
}

void XDisplay::click(int x, int y, unsigned button) const {
  // Screen -1 means the one the pointer is on. The last argument is a delay in milliseconds, so
  // CurrentTime (0) acts at once and the release follows the press by 30 ms.
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display_, button, True, CurrentTime);
  XTestFakeButtonEvent(display_, button, False, 30);
  XFlush(display_);
}

void XDisplay::press_key(const char* keysym) const {
  // The keysym is turned into a physical key and no modifier is held, so the name of a shifted
  // character types what its key gives without Shift.
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym));
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, 30);
  XFlush(display_);
}

}  // namespace trelmark::testing
