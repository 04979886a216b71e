// Starts the real executable on the test display, finds its main window, closes it the way
// a window manager does (WM_DELETE_WINDOW) and checks that the program exits cleanly.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "XWindows.h"

namespace {

using namespace smoke;

TEST(Smoke, MainWindowOpensAndClosesCleanly) {
  Display* display = openDisplay();
  ASSERT_NE(display, nullptr) << "no X display: run the tests under xvfb-run";

  // The program keeps its data under HOME: give it a fresh one.
  const juce::TemporaryFile home;
  ASSERT_TRUE(home.getFile().createDirectory());
  setenv("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
  unsetenv("XDG_CONFIG_HOME");
  setenv("GLOG_logtostderr", "1", 1);
  juce::ChildProcess program;
  ASSERT_TRUE(program.start(juce::StringArray{DRAVONEL_EXECUTABLE}));

  // The main window is the one that is shown; its title follows the track, its class is the
  // program's name.
  Window window = 0;
  std::vector<Window> titled;
  for (int i = 0; i < 400 && !window && program.isRunning(); ++i) {
    juce::Thread::sleep(50);
    titled.clear();
    findWindows(display, DefaultRootWindow(display), "Dravonel", titled);
    for (Window w : titled)
      if (isViewable(display, w))
        window = w;
  }
  ASSERT_NE(window, 0u) << "no window of class \"Dravonel\" was shown";
  EXPECT_EQ(titled.size(), 1u) << "windows of class \"Dravonel\"";
  EXPECT_EQ(windowName(display, window), "(no file loaded)");

  // The output is read as it comes, so that a long one (a sanitizer's report) cannot fill the
  // pipe and hold the program up; a program still running after 20 s is killed.
  juce::String output;
  std::thread reader([&] { output = program.readAllProcessOutput(); });
  // JUCE reads X events only when its connection becomes readable: an event that one of its
  // own round trips has already queued waits for the next one to arrive. A desktop sends
  // events all the time; here the pointer moves over the window while the program winds down.
  bool finished = false;
  // A close request that comes while the program is disabled (still starting) is dropped, so
  // it is repeated each second, as a user clicks again.
  for (int i = 0; i < 100 && !finished; ++i) {
    if (i % 5 == 0)
      sendDeleteWindow(display, window);
    XWarpPointer(display, 0, window, 0, 0, 0, 0, 10 + i % 2, 10);
    XFlush(display);
    finished = program.waitForProcessToFinish(200);
  }
  if (!finished)
    program.kill();
  reader.join();
  XCloseDisplay(display);

  ASSERT_TRUE(finished) << output;
  EXPECT_EQ(program.getExitCode(), 0u) << output;
  EXPECT_TRUE(output.contains("Dravonel: shutdown finished.")) << output;
  home.getFile().deleteRecursively();
}

}  // namespace
