#pragma once

// The X display of the benchmarks that put windows on the screen. Include it after every other
// header: Xlib's macros (Status, None, Bool) would break the ones that follow.

#include <X11/Xlib.h>

// Opens the display and makes the window-manager atoms JUCE asks for over a connection that
// stays open, so that the server keeps them (Xvfb has no window manager to make them), and
// ignores the errors of windows that vanish under JUCE's questions. False without a display.
inline bool prepareDisplay() {
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    return false;
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  for (const char* name :
       {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_STATE", "WM_CHANGE_STATE",
        "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
    XInternAtom(display, name, False);
  XSync(display, False);
  return true;
}
