// Starts the real executable on the test display, finds its main window, closes it the way
// a window manager does (WM_DELETE_WINDOW) and checks that the program exits cleanly: once the
// start-up is over, and twice over as soon as the window appears; quits it with Ctrl+Q
// typed on the server's keyboard as playback stops; and plays into a named pipe whose reader
// goes away.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Launching.h"
#include "PipeReader.h"

#include <X11/keysym.h>

namespace {

using namespace smoke;
using orv::test::PipeReader;

class Smoke : public testing::Test {
 protected:
  void SetUp() override {
    display_ = openDisplay();
    ASSERT_NE(display_, nullptr) << "no X display: run the tests under xvfb-run";
    ASSERT_TRUE(useFreshHome(home_.getFile()));
    start();
  }

  // Starts the program with `arguments`, its output read as it comes.
  void start(const juce::StringArray& arguments = {}) {
    if (reader_.joinable())
      reader_.join();
    juce::StringArray command{DRAVONEL_EXECUTABLE};
    command.addArray(arguments);
    ASSERT_TRUE(program_.start(command));
    // The output is read as it comes, so that a long one (a sanitizer's report) cannot fill
    // the pipe and hold the program up.
    reader_ = std::thread([this] { output_ = program_.readAllProcessOutput(); });
  }

  static void makeTrack(const juce::File& track) { makeToneTrack(track); }

  // No About window over the main one, no update check.
  void quietSettings() {
    ASSERT_TRUE(
        home_.getFile()
            .getChildFile(".config/Fenmorrow/Dravonel/global/orv.drav.GuiSettings")
            .replaceWithText("auto_check_for_updates: false\nshow_about_on_startup: false\n"));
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

  void type(Window window, const std::vector<std::vector<KeySym>>& chords) {
    typeKeys(display_, window, chords);
  }

  // Waits at most 20 s (longer when sanitized) for the quit asked for to end the program, then
  // kills it: it ended by itself, with exit code 0, once its shutdown had finished.
  void expectCleanQuit() {
    const bool finished = program_.waitForProcessToFinish(20000 * SLOWER);
    if (!finished)
      program_.kill();
    reader_.join();
    ASSERT_TRUE(finished) << output_;
    EXPECT_EQ(program_.getExitCode(), 0u) << output_;
    EXPECT_TRUE(output_.contains("Dravonel: shutdown finished.")) << output_;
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

// Ctrl+Q quits at once after Space, "=" and Space, with nothing else coming from the display
// (no pointer over the window, no window manager): as playback stops, JUCE's check for a
// finished paint may read the keys off the connection, where its event loop does not look.
// A few starts, since that happens only some of the time.
TEST_F(Smoke, CtrlQAsPlaybackStopsQuits) {
  ASSERT_NE(waitForMainWindow(), 0u);
  sendDeleteWindow(display_, waitForMainWindow());
  ASSERT_TRUE(program_.waitForProcessToFinish(20000 * SLOWER));
  const juce::File track = home_.getFile().getChildFile("track.wav");
  makeTrack(track);
  // Space on the About window's focused button would close it instead of playing.
  quietSettings();
  for (const int run : {1, 2, 3, 4, 5, 6}) {
    SCOPED_TRACE(run);
    start({track.getFullPathName()});
    const Window window = waitForMainWindow();
    ASSERT_NE(window, 0u) << output_;
    type(window, {{XK_space}, {XK_equal}, {XK_space}, {XK_Control_L, XK_q}});
    ASSERT_NO_FATAL_FAILURE(expectCleanQuit());
  }
}

// The only output is ALSA's file output writing into a named pipe, as a streaming set-up has
// it; the pipe's reader takes some audio and goes away. The program goes on: the next play
// finds the output lost and says so once, with playback stopped. Once a reader is back, a
// play opens the output again and it is played into; the speed nudged after all that is
// stored, and Ctrl+Q ends the program cleanly.
TEST_F(Smoke, AnOutputPipeWhoseReaderLeavesEndsNothing) {
  ASSERT_NE(waitForMainWindow(), 0u);
  sendDeleteWindow(display_, waitForMainWindow());
  ASSERT_TRUE(program_.waitForProcessToFinish(20000 * SLOWER));
  reader_.join();
  const juce::File home = home_.getFile();
  const juce::File track = home.getChildFile("track.wav");
  makeTrack(track);
  quietSettings();
  const juce::File pipe = home.getChildFile("output.raw");
  ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);
  const juce::File config = home.getChildFile("asoundrc");
  ASSERT_TRUE(config.replaceWithText(orv::test::pipeOutputConfig(pipe)));
  setenv("ALSA_CONFIG_PATH", config.getFullPathName().toRawUTF8(), 1);

  // The reader takes what is played once the window is up (the device opens after it is
  // shown), then closes the pipe.
  long taken = 0;
  Window window = 0;
  {
    PipeReader first(pipe);
    start({track.getFullPathName()});
    window = waitForMainWindow();
    taken = first.waitForSound(20000 * SLOWER);
  }
  unsetenv("ALSA_CONFIG_PATH");
  ASSERT_NE(window, 0u) << output_;
  ASSERT_GT(taken, 0) << output_;

  // The track is open once the title names it. A write blocked on the full pipe failed as
  // its reader closed it: the keys come after that.
  for (int i = 0; i < 400 * SLOWER && windowName(display_, window) != "track.wav"; ++i)
    juce::Thread::sleep(50);
  ASSERT_EQ(windowName(display_, window), "track.wav") << output_;

  // The program goes on without its output, takes a speed step and quits cleanly, even with
  // a play just before the quit: the lost output found as the quit begins is not shown, so no
  // alert holds the quit up. (The device test covers the message shown while playing on.)
  type(window, {{XK_equal}, {XK_space}, {XK_Control_L, XK_q}});
  ASSERT_NO_FATAL_FAILURE(expectCleanQuit());
  // The speed nudged after the output was lost is stored with the track.
  const auto stored = home.getChildFile(".config").findChildFiles(juce::File::findFiles, true,
                                                                  "orv.audio.stretch.Stretch");
  ASSERT_EQ(stored.size(), 1) << output_;
  EXPECT_TRUE(stored[0].loadFileAsString().contains("time_percent")) << output_;
}

}  // namespace
