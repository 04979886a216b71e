// Starts the real executable on the test display, finds its main window, closes it the way
// a window manager does (WM_DELETE_WINDOW) and checks that the program exits cleanly: once the
// start-up is over, and twice over as soon as the window appears; quits it with Ctrl+Q
// typed on the server's keyboard as playback stops; plays into a named pipe whose reader goes
// away and comes back, or pauses; and starts it without a display, or takes its display away.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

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

  // Plays into a named pipe of the home from now on: the only output ALSA sees is its file
  // output into that pipe, as a streaming set-up has it.
  juce::File usePipeOutput() {
    const juce::File pipe = home_.getFile().getChildFile("output.raw");
    EXPECT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const juce::File config = home_.getFile().getChildFile("asoundrc");
    EXPECT_TRUE(config.replaceWithText(orv::test::pipeOutputConfig(pipe)));
    setenv("ALSA_CONFIG_PATH", config.getFullPathName().toRawUTF8(), 1);
    return pipe;
  }

  // The program's first run on a fresh home ends at once; then it starts on `track`, and
  // shows it in its window.
  Window startOnTrack(const juce::File& track) {
    EXPECT_NE(waitForMainWindow(), 0u);
    sendDeleteWindow(display_, waitForMainWindow());
    EXPECT_TRUE(program_.waitForProcessToFinish(20000 * SLOWER));
    reader_.join();
    makeTrack(track);
    quietSettings();
    start({track.getFullPathName()});
    const Window window = waitForMainWindow();
    for (int i = 0; i < 400 * SLOWER && window && windowName(display_, window) != "track.wav"; ++i)
      juce::Thread::sleep(50);
    EXPECT_EQ(windowName(display_, window), "track.wav") << output_;
    return window;
  }

  // The alert that tells a lost output, once it is shown; 0 if none is within 20 s.
  Window waitForLostOutputAlert() {
    for (int i = 0; i < 400 * SLOWER; ++i) {
      juce::Thread::sleep(50);
      titled_.clear();
      findWindows(display_, DefaultRootWindow(display_), "Dravonel", titled_);
      for (Window w : titled_)
        if (isViewable(display_, w) && windowName(display_, w) == "Your Sound Output Stopped")
          return w;
    }
    return 0;
  }

  // Return on the alert, and the alert gone.
  void answerAlert(Window alert) {
    type(alert, {{XK_Return}});
    for (int i = 0; i < 400 * SLOWER && isViewable(display_, alert); ++i)
      juce::Thread::sleep(50);
  }

  // How long, in ms, the program takes to answer Ctrl+C (copy all loop points): from the key
  // to the clipboard being the program's, the test's own window holding it before. -1 when it
  // does not answer within 5 s.
  int answerToCopy(Window window) {
    const Atom clipboard = XInternAtom(display_, "CLIPBOARD", False);
    if (!ownWindow_)
      ownWindow_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, clipboard, ownWindow_, CurrentTime);
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
    const auto asked = std::chrono::steady_clock::now();
    for (const KeySym symbol : {XK_Control_L, XK_c})
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, symbol), True, CurrentTime);
    for (const KeySym symbol : {XK_c, XK_Control_L})
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, symbol), False, CurrentTime);
    XSync(display_, False);
    for (;;) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - asked)
                              .count();
      if (XGetSelectionOwner(display_, clipboard) != ownWindow_)
        return int(waited);
      if (waited > 5000)
        return -1;
      juce::Thread::sleep(2);
    }
  }

  // The settings stored for track.wav: its Stretch record, or empty.
  juce::String storedStretch() const {
    const auto stored = home_.getFile().getChildFile(".config").findChildFiles(
        juce::File::findFiles, true, "orv.audio.stretch.Stretch");
    return stored.size() == 1 ? stored[0].loadFileAsString() : juce::String();
  }

  int count(const juce::String& text) const {
    int found = 0;
    for (int at = output_.indexOf(text); at >= 0; at = output_.indexOf(at + 1, text))
      ++found;
    return found;
  }

  Display* display_ = nullptr;
  Window ownWindow_ = 0;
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
// it; the pipe's reader takes some audio and goes away. The program goes on: it finds the
// output lost and says so once, with playback stopped. Once a reader is back, a play opens the
// output again and it is played into; the speed nudged after all that is stored, and Ctrl+Q
// ends the program cleanly.
TEST_F(Smoke, AnOutputPipeWhoseReaderLeavesEndsNothing) {
  ASSERT_NE(waitForMainWindow(), 0u);
  sendDeleteWindow(display_, waitForMainWindow());
  ASSERT_TRUE(program_.waitForProcessToFinish(20000 * SLOWER));
  reader_.join();
  const juce::File home = home_.getFile();
  const juce::File track = home.getChildFile("track.wav");
  makeTrack(track);
  quietSettings();
  const juce::File pipe = usePipeOutput();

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

  // The track is open once the title names it.
  for (int i = 0; i < 400 * SLOWER && windowName(display_, window) != "track.wav"; ++i)
    juce::Thread::sleep(50);
  ASSERT_EQ(windowName(display_, window), "track.wav") << output_;

  // A play finds no output taking sound (the loss may be found before it, as the device's next
  // write fails): the user is told, once.
  type(window, {{XK_space}});
  const Window alert = waitForLostOutputAlert();
  ASSERT_NE(alert, 0u) << "no alert for the lost output\n" << output_;
  answerAlert(alert);

  // With a reader back, the next play opens the output again and plays into it.
  PipeReader second(pipe);
  type(window, {{XK_space}});
  EXPECT_GT(second.waitForSound(20000 * SLOWER), 0) << "the output was not opened again";
  type(window, {{XK_space}, {XK_equal}, {XK_Control_L, XK_q}});
  ASSERT_NO_FATAL_FAILURE(expectCleanQuit());
  second.leave();
  // Told once: as a loss while playing, or, when the reader left while the device was still
  // starting, as an output that could not be opened.
  EXPECT_EQ(count("stopped playing") + count("Couldn't open the audio output "), 1) << output_;
  EXPECT_TRUE(output_.contains("Reopened the audio output")) << output_;
  // The speed nudged after the output was lost is stored with the track.
  EXPECT_TRUE(storedStretch().contains("time_percent")) << output_;
}

// Six losses in a row: each is told, and each play after it, with a reader back, sounds.
TEST_F(Smoke, EveryLossIsToldAndEveryPlayAfterItSounds) {
  const juce::File pipe = usePipeOutput();
  auto reader = std::make_unique<PipeReader>(pipe);
  const Window window = startOnTrack(home_.getFile().getChildFile("track.wav"));
  ASSERT_NE(window, 0u) << output_;
  type(window, {{XK_space}});
  for (int loss = 1; loss <= 6; ++loss) {
    SCOPED_TRACE(loss);
    ASSERT_GT(reader->waitForSound(20000 * SLOWER), 0) << output_;
    for (int i = 0; i < 400 * SLOWER && reader->sounding() == 0; ++i)
      juce::Thread::sleep(50);
    ASSERT_GT(reader->sounding(), 0) << "the play made no sound\n" << output_;
    reader.reset();
    const Window alert = waitForLostOutputAlert();
    ASSERT_NE(alert, 0u) << "the loss was not told\n" << output_;
    answerAlert(alert);
    ASSERT_FALSE(isViewable(display_, alert));
    reader = std::make_unique<PipeReader>(pipe);
    type(window, {{XK_space}});
  }
  ASSERT_GT(reader->waitForSound(20000 * SLOWER), 0) << output_;
  type(window, {{XK_space}, {XK_Control_L, XK_q}});
  ASSERT_NO_FATAL_FAILURE(expectCleanQuit());
  reader.reset();
  unsetenv("ALSA_CONFIG_PATH");
  EXPECT_EQ(count("stopped playing"), 6) << output_;
}

// The pipe's reader pauses while the program plays, as a reader stopped by the system does:
// the device's thread is held up in its write. The program waits it out: it answers keys within
// 200 ms all through the stall, tells a stall past a few seconds once, and plays on within a
// second of the reader going on. A quit meanwhile stores what was changed.
class Stall : public Smoke, public testing::WithParamInterface<int> {};

TEST_P(Stall, IsWaitedOut) {
  const int seconds = GetParam();
  const juce::File pipe = usePipeOutput();
  PipeReader reader(pipe);
  const Window window = startOnTrack(home_.getFile().getChildFile("track.wav"));
  ASSERT_NE(window, 0u) << output_;
  type(window, {{XK_space}});
  for (int i = 0; i < 400 * SLOWER && reader.sounding() == 0; ++i)
    juce::Thread::sleep(50);
  ASSERT_GT(reader.sounding(), 0) << output_;

  reader.pause();
  const auto paused = std::chrono::steady_clock::now();
  int slowest = 0;
  while (std::chrono::steady_clock::now() - paused < std::chrono::seconds(seconds)) {
    const int answer = answerToCopy(window);
    ASSERT_GE(answer, 0) << "no answer to a key during the stall\n" << output_;
    slowest = std::max(slowest, answer);
    juce::Thread::sleep(250);
  }
  EXPECT_LT(slowest, 200 * SLOWER);
  // A speed step during the stall reaches its record (stored at the quit below). It comes after
  // the answers measured, whose bound is the stall's, not the cost of a speed change.
  type(window, {{XK_equal}});

  // Beyond what the full pipe held: the output plays again.
  const long before = reader.sounding();
  const auto resumed = std::chrono::steady_clock::now();
  reader.resume();
  for (int i = 0; i < 2000 * SLOWER && reader.sounding() < before + (1 << 20); ++i)
    juce::Thread::sleep(1);
  const auto playedAgain = std::chrono::steady_clock::now() - resumed;
  EXPECT_LT(playedAgain, std::chrono::milliseconds(1000 * SLOWER));
  RecordProperty("slowest_answer_ms", slowest);
  RecordProperty("played_again_ms",
                 int(std::chrono::duration_cast<std::chrono::milliseconds>(playedAgain).count()));
  EXPECT_GE(reader.sounding(), before + (1 << 20)) << output_;

  type(window, {{XK_space}, {XK_Control_L, XK_q}});
  ASSERT_NO_FATAL_FAILURE(expectCleanQuit());
  reader.leave();
  unsetenv("ALSA_CONFIG_PATH");
  EXPECT_EQ(count("stopped playing"), 0) << output_;
  // Told once, past the few seconds a device may take; not for a short stall.
  if (seconds >= 8) {
    EXPECT_EQ(count("is not taking sound"), 1) << output_;
    EXPECT_EQ(count("takes sound again"), 1) << output_;
  }
  EXPECT_TRUE(storedStretch().contains("time_percent")) << output_;
}

INSTANTIATE_TEST_SUITE_P(Seconds, Stall, testing::Values(3, 8, 30));

// A quit while the output is held up: the program ends with its settings stored, leaving the
// held-up device to the process's end.
TEST_F(Smoke, AQuitDuringAStallEndsCleanly) {
  const juce::File pipe = usePipeOutput();
  PipeReader reader(pipe);
  const Window window = startOnTrack(home_.getFile().getChildFile("track.wav"));
  ASSERT_NE(window, 0u) << output_;
  type(window, {{XK_space}});
  for (int i = 0; i < 400 * SLOWER && reader.sounding() == 0; ++i)
    juce::Thread::sleep(50);
  reader.pause();
  type(window, {{XK_equal}});
  ASSERT_GE(answerToCopy(window), 0) << output_;
  type(window, {{XK_Control_L, XK_q}});
  ASSERT_NO_FATAL_FAILURE(expectCleanQuit());
  reader.leave();
  unsetenv("ALSA_CONFIG_PATH");
  EXPECT_TRUE(storedStretch().contains("time_percent")) << output_;
}

// An X server of the test's own, on a display number nothing else uses: killed, it goes away
// as a server does at a logout or a crash.
class OwnServer {
 public:
  OwnServer() {
    for (int n = 150; n < 250 && number_ < 0; ++n)
      if (!juce::File("/tmp/.X11-unix/X" + juce::String(n)).exists() &&
          !juce::File("/tmp/.X" + juce::String(n) + "-lock").exists())
        number_ = n;
    if (number_ < 0 || !server_.start(juce::StringArray{"Xvfb", name(), "-nolisten", "tcp",
                                                        "-screen", "0", "1280x800x24"},
                                      0))
      return;
    // Ready once it takes a connection.
    for (int i = 0; i < 400 && !display_ && server_.isRunning(); ++i)
      if (!(display_ = XOpenDisplay(name().toRawUTF8())))
        juce::Thread::sleep(50);
  }
  // A connection to a server that was killed is left alone: any call on it would end the test.
  ~OwnServer() {
    if (server_.isRunning()) {
      if (display_)
        XCloseDisplay(display_);
      server_.kill();
    }
  }

  juce::String name() const { return ":" + juce::String(number_); }
  Display* display() const { return display_; }
  void kill() { server_.kill(); }

 private:
  int number_ = -1;
  juce::ChildProcess server_;
  Display* display_ = nullptr;
};

// DISPLAY as `value` while it lives.
class DisplayVariable {
 public:
  explicit DisplayVariable(const juce::String& value) {
    if (const char* old = getenv("DISPLAY"))
      previous_ = old;
    setenv("DISPLAY", value.toRawUTF8(), 1);
  }
  ~DisplayVariable() { setenv("DISPLAY", previous_.toRawUTF8(), 1); }

 private:
  juce::String previous_;
};

// With no X server at the display it is given, the program says so in one line and ends with
// status 1 (it used to end on a null display in the window's set-up).
TEST_F(Smoke, WithoutADisplayItSaysSoAndEnds) {
  ASSERT_NE(waitForMainWindow(), 0u);
  sendDeleteWindow(display_, waitForMainWindow());
  ASSERT_TRUE(program_.waitForProcessToFinish(20000 * SLOWER));
  reader_.join();
  juce::String name;
  {
    // A number no server uses: the server is gone again as it ends.
    const OwnServer probe;
    ASSERT_NE(probe.display(), nullptr);
    name = probe.name();
  }
  {
    const DisplayVariable variable(name);
    start();
  }
  ASSERT_TRUE(program_.waitForProcessToFinish(20000 * SLOWER)) << output_;
  reader_.join();
  EXPECT_EQ(program_.getExitCode(), 1u) << output_;
  const juce::String said = output_.trim();
  EXPECT_FALSE(said.containsChar('\n')) << output_;
  EXPECT_TRUE(said.contains("Can't open the display " + name)) << output_;
}

// The display goes away under a playing program (a logout, an X server that dies): the program
// stores what was changed just before, and ends with status 1, without an abort.
TEST_F(Smoke, ALostDisplayEndsTheProgramWithItsSettingsStored) {
  ASSERT_NE(waitForMainWindow(), 0u);
  sendDeleteWindow(display_, waitForMainWindow());
  ASSERT_TRUE(program_.waitForProcessToFinish(20000 * SLOWER));
  reader_.join();
  const juce::File track = home_.getFile().getChildFile("track.wav");
  makeTrack(track);
  quietSettings();
  const juce::File pipe = usePipeOutput();
  PipeReader reader(pipe);
  OwnServer server;
  ASSERT_NE(server.display(), nullptr);
  Display* const testDisplay = display_;
  // The helpers below look at the program's own server.
  display_ = server.display();
  const juce::ScopeGuard back{[&] {
    display_ = testDisplay;
    ownWindow_ = 0;
  }};
  {
    const DisplayVariable variable(server.name());
    start({track.getFullPathName()});
  }
  const Window window = waitForMainWindow();
  ASSERT_NE(window, 0u) << output_;
  for (int i = 0; i < 400 * SLOWER && windowName(display_, window) != "track.wav"; ++i)
    juce::Thread::sleep(50);
  type(window, {{XK_space}, {XK_equal}});
  // Answered: the keys before it have been taken.
  ASSERT_GE(answerToCopy(window), 0) << output_;
  server.kill();
  display_ = testDisplay;
  ownWindow_ = 0;

  const bool finished = program_.waitForProcessToFinish(20000 * SLOWER);
  if (!finished)
    program_.kill();
  reader_.join();
  reader.leave();
  unsetenv("ALSA_CONFIG_PATH");
  ASSERT_TRUE(finished) << output_;
  EXPECT_EQ(program_.getExitCode(), 1u) << output_;
  EXPECT_TRUE(output_.contains("Lost the connection to the display")) << output_;
  EXPECT_FALSE(output_.contains("terminate called")) << output_;
  EXPECT_TRUE(output_.contains("Dravonel: shutdown finished.")) << output_;
  EXPECT_TRUE(storedStretch().contains("time_percent")) << output_;
}

// A write past a file-size limit (ulimit -f, a service's LimitFSIZE) or into a pipe without a
// reader fails with an error its owner reports (an export says it could not save): the running
// program ignores both signals, in every thread.
TEST_F(Smoke, AFailedWriteRaisesNoSignal) {
  const Window window = waitForMainWindow();
  ASSERT_NE(window, 0u);
  // The process that made the window: JUCE names it in _NET_WM_PID.
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), 0, 1,
                               False, XA_CARDINAL, &type, &format, &items, &left, &data),
            Success);
  ASSERT_EQ(items, 1u);
  const long pid = *reinterpret_cast<long*>(data);
  XFree(data);
  const juce::String status =
      juce::File("/proc/" + juce::String(pid) + "/status").loadFileAsString();
  const juce::String ignored = status.fromFirstOccurrenceOf("SigIgn:", false, false)
                                   .upToFirstOccurrenceOf("\n", false, false)
                                   .trim();
  const juce::uint64 mask = juce::uint64(ignored.getHexValue64());
  EXPECT_TRUE(mask & (juce::uint64(1) << (SIGXFSZ - 1))) << status;
  EXPECT_TRUE(mask & (juce::uint64(1) << (SIGPIPE - 1))) << status;
  sendDeleteWindow(display_, window);
  ASSERT_TRUE(waitForExit(window)) << output_;
}

}  // namespace
