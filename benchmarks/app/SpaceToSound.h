#pragma once

// The wait the real-program benchmarks measure: Space, sent through XTest, to the first sound
// the output's pipe reads. Include it after every other header (Xlib's macros).

#include <chrono>
#include <thread>

#include "RealProgram.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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
