// The X display's preparation, shared by the test programs and the benchmarks that show
// windows.

#include <dlfcn.h>

#include <cstdlib>

#include "Harness.h"

namespace orv {
namespace test {

bool prepareXDisplay() {
  // The atoms are made over a connection that stays open until the process exits, so that
  // the server keeps them.
  static void* atomDisplay = nullptr;
  static int (*closeDisplay)(void*) = nullptr;
  static const bool made = [] {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11)
      return false;
    const auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    const auto intern =
        reinterpret_cast<unsigned long (*)(void*, const char*, int)>(dlsym(x11, "XInternAtom"));
    const auto sync = reinterpret_cast<int (*)(void*, int)>(dlsym(x11, "XSync"));
    using ErrorHandler = int (*)(void*, void*);
    const auto setErrorHandler =
        reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(dlsym(x11, "XSetErrorHandler"));
    closeDisplay = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XCloseDisplay"));
    void* display =
        open && intern && sync && closeDisplay && setErrorHandler ? open(nullptr) : nullptr;
    if (!display)
      return false;
    // Test programs may share one display: a window of another one can vanish between JUCE's
    // question which window has the focus and its look at that window's parents. Xlib's own
    // handler ends the process on that error; JUCE installs an ignoring one only in an
    // application, so the tests install it themselves.
    setErrorHandler([](void*, void*) { return 0; });
    atomDisplay = display;
    std::atexit([] { closeDisplay(atomDisplay); });
    for (const char* name :
         {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_STATE", "WM_CHANGE_STATE",
          "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
      intern(display, name, 0);
    sync(display, 0);
    return true;
  }();
  return made;
}

}  // namespace test
}  // namespace orv
