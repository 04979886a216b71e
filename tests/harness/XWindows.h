#pragma once

// The program's windows on the test display, seen and closed as a window manager would.
// Include after every C++ header: Xlib's macros (None, Bool, Status) clash with them.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

namespace smoke {

// How many times longer than a plain build the tests wait for the program: a sanitized program
// starts and ends several times slower (ThreadSanitizer's most of all).
#ifdef ORV_SANITIZED
constexpr int SLOWER = 5;
#else
constexpr int SLOWER = 1;
#endif

// Windows can vanish between the moment a search lists them and the moment it asks about them:
// a request about one then fails with BadWindow, which Xlib's default handler would make fatal.
// The requests fail quietly instead and the window counts as gone.
inline int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Opens the test display for watching the program: errors are quiet, and the atoms that JUCE
// only looks up exist before the program starts (a bare X server without a window manager has
// not created them). Null without a display.
inline Display* openDisplay() {
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    return nullptr;
  XSetErrorHandler(&ignoreErrors);
  XInternAtom(display, "WM_PROTOCOLS", False);
  XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSync(display, False);
  return display;
}

// The window's title, from _NET_WM_NAME or WM_NAME, whatever their encoding.
inline std::string windowName(Display* display, Window window) {
  for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    const Atom atom = XInternAtom(display, property, False);
    if (XGetWindowProperty(display, window, atom, 0, 1024, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
      std::string name(reinterpret_cast<char*>(data), count);
      XFree(data);
      if (!name.empty())
        return name;
    }
  }
  return {};
}

inline bool isViewable(Display* display, Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// The window's class, the program's name for JUCE's windows.
inline std::string windowClass(Display* display, Window window) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint))
    return {};
  std::string name = hint.res_class ? hint.res_class : "";
  if (hint.res_name)
    XFree(hint.res_name);
  if (hint.res_class)
    XFree(hint.res_class);
  return name;
}

// Every window of class `name` under `root`, mapped or not.
inline void findWindows(Display* display, Window root, const std::string& name,
                        std::vector<Window>& found) {
  if (windowClass(display, root) == name)
    found.push_back(root);
  Window parent, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i)
      findWindows(display, children[i], name, found);
    if (children)
      XFree(children);
  }
}

// Asks the window to close, as a window manager does.
inline void sendDeleteWindow(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

}  // namespace smoke
