// First: JUCE declares its X11 window system, and the display it talks to, only with the X
// headers, whose macros (None, Bool, Status) clash with names elsewhere in the program.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "orv/app/Display.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdlib>
#include <utility>

namespace orv {
namespace app {
namespace {

std::function<void()>& lostHandler() {
  static std::function<void()> handler;
  return handler;
}

std::atomic<bool> displayLost{false};

// Called inside Xlib, on whichever thread's X call found the connection broken: it makes no X
// call and waits for nothing, and hands the loss to the message thread once.
int connectionBroken(::Display*) {
  if (!displayLost.exchange(true))
    juce::MessageManager::callAsync([] {
      if (lostHandler())
        lostHandler()();
    });
  return 0;
}

// Xlib's default here is exit(1), from the middle of any thread's X call, with every other
// thread still running: returning lets the program end in order.
void goOn(::Display*, void*) {}

}  // namespace

juce::String displayName() {
  const char* name = std::getenv("DISPLAY");
  return name && *name ? juce::String(name) : juce::String(":0.0");
}

bool canOpenDisplay() {
  ::Display* display = XOpenDisplay(displayName().toRawUTF8());
  if (!display)
    return false;
  XCloseDisplay(display);
  return true;
}

void watchDisplay(std::function<void()> lost) {
  juce::XWindowSystem* system = juce::XWindowSystem::getInstance();
  ::Display* display = system ? system->getDisplay() : nullptr;
  if (!display)
    return;
  lostHandler() = std::move(lost);
  // After JUCE's own handler, which it sets up with its display: JUCE's would only end the
  // message loop, and Xlib would then end the process.
  XSetIOErrorHandler(&connectionBroken);
  XSetIOErrorExitHandler(display, &goOn, nullptr);
}

}  // namespace app
}  // namespace orv
