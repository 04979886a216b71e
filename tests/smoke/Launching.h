#pragma once

// What the tests of the real executable share: a track made with sox, and keys typed on the
// server's keyboard. Include after every C++ header, as XWindows.h.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <vector>

#include "ProgramHome.h"
#include "XWindows.h"

// After XWindows.h: XTest needs Xlib's types.
#include <X11/extensions/XTest.h>

namespace smoke {

// Makes `home` the program's fresh home (it keeps its data under HOME), with the update check
// off and its log on the standard error stream; false when the folder can't be made.
inline bool useFreshHome(const juce::File& home) {
  if (!home.createDirectory())
    return false;
  setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
  unsetenv("XDG_CONFIG_HOME");
  setenv("GLOG_logtostderr", "1", 1);
  return orv::test::turnOffUpdateCheck(home.getChildFile(".config"));
}

// Makes a 30-second stereo tone of 440 Hz at 44100 Hz at `track` with sox.
inline void makeToneTrack(const juce::File& track) {
  juce::ChildProcess sox;
  ASSERT_TRUE(sox.start(juce::StringArray{"sox", "-n", "-r", "44100", "-c", "2",
                                          track.getFullPathName(), "synth", "30", "sine", "440"}));
  ASSERT_TRUE(sox.waitForProcessToFinish(60000));
  ASSERT_TRUE(track.existsAsFile());
}

// Types the keys on the server's keyboard into `window`, which gets the X focus first, as
// xdotool does: a key a user types in turn, about 60 ms apart.
inline void typeKeys(Display* display, Window window,
                     const std::vector<std::vector<KeySym>>& chords) {
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  for (const auto& chord : chords) {
    for (const KeySym symbol : chord)
      XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), True, CurrentTime);
    for (auto it = chord.rbegin(); it != chord.rend(); ++it)
      XTestFakeKeyEvent(display, XKeysymToKeycode(display, *it), False, CurrentTime);
    XSync(display, False);
    juce::Thread::sleep(60);
  }
}

}  // namespace smoke
