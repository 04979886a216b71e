#pragma once

// The X server's word that a window of the program is mapped, as the benchmarks that start the
// real program hear it from the server itself: nothing polls the display meanwhile.
// Include after every C++ header: Xlib's macros (None, Bool, Status) clash with them.

#include <sys/select.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "XWindows.h"

// Armed before the launch, so that no map is missed; the title is read at the map and, should it
// come later, as it changes.
class MapWatch {
 public:
  using Clock = std::chrono::steady_clock;

  explicit MapWatch(Display* display) : display_(display) {
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, True);
  }
  ~MapWatch() {
    XSelectInput(display_, DefaultRootWindow(display_), NoEventMask);
    for (const Window w : watched_)
      XSelectInput(display_, w, NoEventMask);
    XSync(display_, True);
  }

  // Seconds from `start` until a mapped window is titled `title`; negative on time-out.
  double wait(const std::string& title, Clock::time_point start) {
    const auto since = [start] {
      return std::chrono::duration<double>(Clock::now() - start).count();
    };
    while (since() < 60) {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        Window w = 0;
        if (event.type == MapNotify) {
          w = event.xmap.window;
          mapped_.push_back(w);
          // A later title arrives as a property change.
          XSelectInput(display_, w, PropertyChangeMask);
          watched_.push_back(w);
        } else if (event.type == PropertyNotify &&
                   std::find(mapped_.begin(), mapped_.end(), event.xproperty.window) !=
                       mapped_.end()) {
          w = event.xproperty.window;
        }
        if (w && smoke::windowName(display_, w) == title) {
          window_ = w;
          return since();
        }
      }
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(ConnectionNumber(display_), &readable);
      timeval timeout{0, 100000};
      select(ConnectionNumber(display_) + 1, &readable, nullptr, nullptr, &timeout);
    }
    return -1;
  }

  // The window the last wait() found; 0 before.
  Window window() const { return window_; }

 private:
  Display* const display_;
  std::vector<Window> mapped_;
  std::vector<Window> watched_;
  Window window_ = 0;
};
