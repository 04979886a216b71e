// Starts the real executable on the test display, finds its main window, closes it the way
// a window manager does (WM_DELETE_WINDOW) and checks that the program exits cleanly: once the
// start-up is over, and twice over as soon as the window appears.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "XWindows.h"

namespace {

using namespace smoke;

class Smoke : public testing::Test {
 protected:
  void SetUp() override {
    display_ = openDisplay();
    ASSERT_NE(display_, nullptr) << "no X display: run the tests under xvfb-run";
    // The program keeps its data under HOME: give it a fresh one.
    ASSERT_TRUE(home_.getFile().createDirectory());
    setenv("HOME", home_.getFile().getFullPathName().toRawUTF8(), 1);
    unsetenv("XDG_CONFIG_HOME");
    setenv("GLOG_logtostderr", "1", 1);
    ASSERT_TRUE(program_.start(juce::StringArray{DRAVONEL_EXECUTABLE}));
    // The output is read as it comes, so that a long one (a sanitizer's report) cannot fill
    // the pipe and hold the program up.
    reader_ = std::thread([this] { output_ = program_.readAllProcessOutput(); });
  }

  void TearDown() override {
    if (program_.isRunning())
      program_.kill();
    if (reader_.joinable())
      reader_.join();
    if (display_)
      XCloseDisplay(display_);
    home_.getFile().deleteRecursively();
  }

  // The main window once it is shown: its title follows the track, its class is the program's
  // name. 0 if none is shown in 20 s (longer when sanitized).
  Window waitForMainWindow() {
    for (int i = 0; i < 400 * SLOWER && program_.isRunning(); ++i) {
      titled_.clear();
      findWindows(display_, DefaultRootWindow(display_), "Dravonel", titled_);
      for (Window w : titled_)
        if (isViewable(display_, w))
          return w;
      juce::Thread::sleep(50);
    }
    return 0;
  }

  // Waits at most 20 s (longer when sanitized) for the program to end, then kills it; true when
  // it ended by itself.
  bool waitForExit(Window window) {
    // JUCE reads X events only when its connection becomes readable: an event that one of its
    // own round trips has already queued waits for the next one to arrive. A desktop sends
    // events all the time; here the pointer moves over the window while the program winds
    // down.
    bool finished = false;
    for (int i = 0; i < 100 * SLOWER && !finished; ++i) {
      XWarpPointer(display_, 0, window, 0, 0, 0, 0, 10 + i % 2, 10);
      XFlush(display_);
      finished = program_.waitForProcessToFinish(200);
    }
    if (!finished)
      program_.kill();
    reader_.join();
    return finished;
  }

  Display* display_ = nullptr;
  const juce::TemporaryFile home_;
  juce::ChildProcess program_;
  std::thread reader_;
  juce::String output_;
  std::vector<Window> titled_;
};

TEST_F(Smoke, MainWindowOpensAndClosesCleanly) {
  const Window window = waitForMainWindow();
  ASSERT_NE(window, 0u) << "no window of class \"Dravonel\" was shown";
  EXPECT_EQ(titled_.size(), 1u) << "windows of class \"Dravonel\"";
  EXPECT_EQ(windowName(display_, window), "(no file loaded)");

  sendDeleteWindow(display_, window);
  ASSERT_TRUE(waitForExit(window)) << output_;
  EXPECT_EQ(program_.getExitCode(), 0u) << output_;
  EXPECT_TRUE(output_.contains("Dravonel: shutdown finished.")) << output_;
}

// The window is shown while the start-up still starts the threads: a quit then waits for it,
// and a second quit is ignored.
TEST_F(Smoke, QuitTwiceDuringTheStartUpEndsOnce) {
  const Window window = waitForMainWindow();
  ASSERT_NE(window, 0u) << "no window of class \"Dravonel\" was shown";
  sendDeleteWindow(display_, window);
  sendDeleteWindow(display_, window);
  ASSERT_TRUE(waitForExit(window)) << output_;
  EXPECT_EQ(program_.getExitCode(), 0u) << output_;
  EXPECT_TRUE(output_.contains("Already quitting.")) << output_;
  EXPECT_TRUE(output_.contains("Dravonel: shutdown finished.")) << output_;
}

}  // namespace
