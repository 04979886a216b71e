#pragma once

// The wait the real-program benchmarks measure: Space, sent through XTest, to the first sound
// the output's pipe reads. Include it after every other header (Xlib's macros).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "BenchmarkDisplay.h"
#include "RealProgram.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// The surroundings the real program runs in here: the test sound card as its output, its
// settings in its home alone, and the X display, whose errors (a window gone meanwhile) are
// ignored. Null, having said why, when there is no display.
inline Display* openProgramDisplay() {
  unsetenv("XDG_CONFIG_HOME");
  setenv("ALSA_CONFIG_PATH", ORV_SOURCE_DIR "/tests/support/audio/alsa/asoundrc", 1);
  Display* display = prepareDisplay() ? XOpenDisplay(nullptr) : nullptr;
  if (!display) {
    std::fprintf(stderr, "No X display: run under xvfb-run\n");
    return nullptr;
  }
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  return display;
}

// Seconds from Space sent to whichever window has the focus to the first sound `pace` reads;
// negative if none within 10 s.
inline double spaceToSound(Display* display, real_program::SoundCardPace* pace) {
  using real_program::Clock;
  const KeyCode space = XKeysymToKeycode(display, XK_space);
  pace->arm();
  const auto sent = Clock::now();
  XTestFakeKeyEvent(display, space, True, 0);
  XTestFakeKeyEvent(display, space, False, 0);
  XFlush(display);
  while (!pace->heard() && Clock::now() - sent < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return pace->heard() ? std::chrono::duration<double>(pace->heardAt() - sent).count() : -1;
}
