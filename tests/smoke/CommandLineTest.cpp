// The real executable's command line, its settings folder and its terminal: --version, --help
// and unknown options answer on the terminal and open no window; a file whose name starts with
// "-" opens after "--" or as ./-name; the settings follow XDG_CONFIG_HOME across a restart; and
// a normal start and quit without a network prints nothing.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Launching.h"
#include "PipeReader.h"
#include "Spawn.h"

namespace {

using namespace smoke;

struct Ended {
  int code = -1;  // -1 when it did not end by itself
  std::string out, err;
};

class CommandLine : public testing::Test {
 protected:
  void SetUp() override {
    display_ = openDisplay();
    ASSERT_NE(display_, nullptr) << "no X display: run the tests under xvfb-run";
    ASSERT_TRUE(useFreshHome(home()));
    // A sound card's stand-in, so that the device opens as on a desktop.
    const juce::File config = home().getChildFile("asoundrc");
    ASSERT_TRUE(
        config.replaceWithText(orv::test::pipeOutputConfig(home().getChildFile("output.raw"))));
    setenv("ALSA_CONFIG_PATH", config.getFullPathName().toRawUTF8(), 1);
    // Every window made on the display from now on is seen.
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, True);
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    unsetenv("ALSA_CONFIG_PATH");
    unsetenv("XDG_CONFIG_HOME");
    if (display_)
      XCloseDisplay(display_);
    home_.getFile().deleteRecursively();
  }

  juce::File home() const { return home_.getFile(); }

  // Starts the program, `wrapper` first when given, with `arguments`; its two output streams go
  // to files of their own.
  void start(const std::vector<std::string>& arguments,
             const std::vector<std::string>& wrapper = {}) {
    std::vector<std::string> command = wrapper;
    command.push_back(DRAVONEL_EXECUTABLE);
    command.insert(command.end(), arguments.begin(), arguments.end());
    const int out = open(outFile().getFullPathName().toRawUTF8(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(errFile().getFullPathName().toRawUTF8(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = orv::test::spawnChild(command, {}, out, err);
    close(out);
    close(err);
    ASSERT_GT(pid_, 0);
  }

  // Waits at most 20 s (longer when sanitized) for the program to end; the pointer moves over
  // `window` meanwhile, since JUCE reads X events only when new ones arrive.
  Ended waitForEnd(Window window = 0) {
    Ended ended;
    for (int i = 0; i < 400 * SLOWER && pid_ > 0; ++i) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        ended.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (window) {
        XWarpPointer(display_, 0, window, 0, 0, 0, 0, 10 + i % 2, 10);
        XFlush(display_);
      }
      juce::Thread::sleep(50);
    }
    ended.out = outFile().loadFileAsString().toStdString();
    ended.err = errFile().loadFileAsString().toStdString();
    return ended;
  }

  // Whether any window was made on the display since the last call.
  bool windowMade() {
    XSync(display_, False);
    bool made = false;
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      made = made || event.type == CreateNotify;
    }
    return made;
  }

  // The program's shown window titled `title`; 0 if none is within 20 s (longer when sanitized)
  // or the program ends first.
  Window waitForTitle(const std::string& title) {
    for (int i = 0; i < 400 * SLOWER && pid_ > 0 && !ended(); ++i) {
      std::vector<Window> windows;
      findWindows(display_, DefaultRootWindow(display_), "Dravonel", windows);
      for (Window w : windows)
        if (isViewable(display_, w) && windowName(display_, w) == title)
          return w;
      juce::Thread::sleep(50);
    }
    return 0;
  }

  // Whether the program has ended (it is then reaped by waitForEnd).
  bool ended() const {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid_;
  }

  // Closes the window as a window manager does; the program ends cleanly.
  Ended closeAndWait(Window window) {
    sendDeleteWindow(display_, window);
    const Ended ended = waitForEnd(window);
    EXPECT_EQ(ended.code, 0) << ended.err;
    return ended;
  }

  // No About window over the main one, no update check, in the settings folder under `config`.
  static void quietSettings(const juce::File& config) {
    const juce::File settings =
        config.getChildFile("Fenmorrow/Dravonel/global/orv.drav.GuiSettings");
    ASSERT_TRUE(settings.getParentDirectory().createDirectory());
    ASSERT_TRUE(
        settings.replaceWithText("auto_check_for_updates: false\nshow_about_on_startup: false\n"));
  }

  // A short tone made by sox, at `file`.
  static void makeTrack(const juce::File& file) {
    juce::ChildProcess sox;
    ASSERT_TRUE(sox.start(juce::StringArray{"sox", "-n", "-r", "44100", "-c", "2",
                                            file.getFullPathName(), "synth", "2", "sine", "440"}));
    ASSERT_TRUE(sox.waitForProcessToFinish(60000));
    ASSERT_TRUE(file.existsAsFile());
  }

  juce::File outFile() const { return home().getChildFile("stdout.txt"); }
  juce::File errFile() const { return home().getChildFile("stderr.txt"); }

  Display* display_ = nullptr;
  const juce::TemporaryFile home_;
  pid_t pid_ = 0;
};

// Runs the program in a network namespace of its own with no interface up: its update check
// reaches nothing.
const std::vector<std::string> OFFLINE = {"/usr/bin/unshare", "--net", "--map-root-user"};

const std::string VERSION = std::string("Dravonel ") + ORV_VERSION + "\n";
const std::string USAGE = "Usage: dravonel [FILE]\n";

std::string unknown(const std::string& option) {
  return "dravonel: unknown option '" + option + "'\n" + USAGE;
}

// Options that answer on the terminal: what each prints on which stream, and its status. The
// first option that decides wins; nothing is started, no window made, no folder written.
TEST_F(CommandLine, OptionsAnswerOnTheTerminalWithoutAWindow) {
  struct Case {
    std::vector<std::string> arguments;
    int code;
    std::string out;  // what stdout begins with; "" for nothing
    std::string err;  // what stderr begins with; "" for nothing
  };
  const std::string replacement = "\xef\xbf\xbd";
  const Case cases[] = {
      {{"--version"}, 0, VERSION, ""},
      {{"--help"}, 0, USAGE, ""},
      {{"-h"}, 0, USAGE, ""},
      {{"--version", "--bogus"}, 0, VERSION, ""},
      {{"-h", "--version"}, 0, USAGE, ""},
      {{"--bogus"}, 2, "", unknown("--bogus")},
      {{"-x", "track.wav"}, 2, "", unknown("-x")},
      {{"--bogus", "--version"}, 2, "", unknown("--bogus")},
      {{"--Version"}, 2, "", unknown("--Version")},
      {{"--help=all"}, 2, "", unknown("--help=all")},
      // A terminal's control sequence and a stray byte are not echoed as they are.
      {{"-\x1b]0;x\x07\xff"},
       2,
       "",
       unknown("-" + replacement + "]0;x" + replacement + replacement)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
    ASSERT_NO_FATAL_FAILURE(start(c.arguments));
    const Ended ended = waitForEnd();
    EXPECT_EQ(ended.code, c.code) << ended.err;
    EXPECT_EQ(ended.out.substr(0, c.out.size()), c.out) << ended.out;
    EXPECT_EQ(ended.err.substr(0, c.err.size()), c.err) << ended.err;
    EXPECT_EQ(ended.out.empty(), c.out.empty()) << ended.out;
    EXPECT_EQ(ended.err.empty(), c.err.empty()) << ended.err;
    EXPECT_FALSE(windowMade());
    EXPECT_FALSE(home().getChildFile(".config").exists());
  }
}

// The usage names every option, in lines that fit a terminal, and is the same after an error.
TEST_F(CommandLine, TheUsageNamesEveryOptionWithinEightyColumns) {
  ASSERT_NO_FATAL_FAILURE(start({"--help"}));
  const Ended help = waitForEnd();
  ASSERT_EQ(help.code, 0);
  for (const char* option : {"-h, --help", "--version", "--  "})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  juce::StringArray lines;
  lines.addLines(juce::String::fromUTF8(help.out.c_str()));
  for (const juce::String& line : lines)
    EXPECT_LE(line.length(), 80) << line;
  ASSERT_NO_FATAL_FAILURE(start({"-q"}));
  const Ended error = waitForEnd();
  EXPECT_EQ(error.err, "dravonel: unknown option '-q'\n" + help.out);
}

// A track named "-name.wav" opens after "--" and as ./-name.wav, from its folder; the next
// launch reopens it as the last track.
TEST_F(CommandLine, AFileWhoseNameStartsWithADashOpensAfterTheEndOfTheOptions) {
  ASSERT_NO_FATAL_FAILURE(quietSettings(home().getChildFile(".config")));
  const juce::File track = home().getChildFile("-name.wav");
  ASSERT_NO_FATAL_FAILURE(makeTrack(track));
  ASSERT_EQ(chdir(home().getFullPathName().toRawUTF8()), 0);
  const std::vector<std::string> launches[] = {
      {"--", "-name.wav"}, {"./-name.wav"}, {"--", track.getFullPathName().toStdString()}, {}};
  for (const auto& arguments : launches) {
    SCOPED_TRACE(arguments.empty() ? "no argument" : arguments.back());
    ASSERT_NO_FATAL_FAILURE(start(arguments));
    const Window window = waitForTitle("-name.wav");
    ASSERT_NE(window, 0u) << waitForEnd().err;
    closeAndWait(window);
  }
}

// The settings and the log live in $XDG_CONFIG_HOME/Fenmorrow/Dravonel when that is an absolute
// path, be the folder new or one that other programs use already; the track comes back after a
// restart. A relative value is not followed. Settings that an earlier start left in ~/.config
// are copied over the first time, and stay where they were.
TEST_F(CommandLine, TheSettingsFollowXdgConfigHomeAcrossARestart) {
  struct Case {
    const char* name;
    const char* value;  // under the home folder; relative when it does not start with "/"
    bool exists;        // the folder is there already, with another program's file
    bool earlier;       // a start without the variable left the settings in ~/.config
    const char* used;   // where the settings go, under the home folder
  };
  const Case cases[] = {
      {"a new folder", "/conf-new/deeper", false, false, "conf-new/deeper"},
      {"an existing folder", "/conf-old", true, false, "conf-old"},
      {"a relative value", "conf-rel", false, false, ".config"},
      {"settings left in ~/.config", "/conf-later", false, true, "conf-later"},
  };
  const juce::File track = home().getChildFile("music/track.wav");
  ASSERT_TRUE(track.getParentDirectory().createDirectory());
  ASSERT_NO_FATAL_FAILURE(makeTrack(track));
  ASSERT_EQ(chdir(home().getFullPathName().toRawUTF8()), 0);
  const juce::File earlier = home().getChildFile(".config/Fenmorrow/Dravonel");
  // The log goes to its files.
  unsetenv("GLOG_logtostderr");
  const auto launch = [this](const std::vector<std::string>& arguments) {
    ASSERT_NO_FATAL_FAILURE(start(arguments, OFFLINE));
    const Window window = waitForTitle("track.wav");
    ASSERT_NE(window, 0u) << waitForEnd().err;
    closeAndWait(window);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    home().getChildFile(".config").deleteRecursively();
    unsetenv("XDG_CONFIG_HOME");
    if (c.earlier)
      ASSERT_NO_FATAL_FAILURE(launch({track.getFullPathName().toStdString()}));
    const juce::String value =
        c.value[0] == '/' ? home().getFullPathName() + c.value : juce::String(c.value);
    setenv("XDG_CONFIG_HOME", value.toRawUTF8(), 1);
    const juce::File used = home().getChildFile(c.used);
    const juce::File other = used.getChildFile("other/settings.ini");
    if (c.exists) {
      ASSERT_TRUE(other.getParentDirectory().createDirectory());
      ASSERT_TRUE(other.replaceWithText("kept"));
    } else if (!c.earlier) {
      ASSERT_FALSE(used.exists());
    }

    ASSERT_NO_FATAL_FAILURE(
        launch(c.earlier ? std::vector<std::string>{}
                         : std::vector<std::string>{track.getFullPathName().toStdString()}));
    const juce::File settings = used.getChildFile("Fenmorrow/Dravonel");
    EXPECT_TRUE(settings.getChildFile("global/orv.util.file.VirtualFile")
                    .loadFileAsString()
                    .contains("track.wav"));
    EXPECT_FALSE(settings.findChildFiles(juce::File::findFiles, false, "INFO.log.*").isEmpty());
    EXPECT_EQ(earlier.getChildFile("global/orv.util.file.VirtualFile").existsAsFile(),
              c.earlier || c.used == std::string(".config"));
    EXPECT_FALSE(home().getChildFile("conf-rel").exists());

    // Started again without a file, it reopens the track from there.
    ASSERT_NO_FATAL_FAILURE(launch({}));
    if (c.exists)
      EXPECT_EQ(other.loadFileAsString(), "kept");
  }
}

// Without a network (a namespace of its own with no interface up) the update check finds no
// version file: that goes to the log, and the terminal gets nothing from a start with the
// About window, and a quit.
TEST_F(CommandLine, ANormalStartAndQuitWithoutANetworkPrintNothing) {
  unsetenv("GLOG_logtostderr");
  ASSERT_NO_FATAL_FAILURE(start({}, OFFLINE));
  const Window window = waitForTitle("(no file loaded)");
  ASSERT_NE(window, 0u) << waitForEnd().err;
  // The update check's error is logged at once (glog holds lines of information back).
  const juce::File settings = home().getChildFile(".config/Fenmorrow/Dravonel");
  const auto logged = [&settings](const char* severity, const char* line) {
    for (const juce::File& log :
         settings.findChildFiles(juce::File::findFiles, false, juce::String(severity) + ".log.*"))
      if (log.loadFileAsString().contains(line))
        return true;
    return false;
  };
  for (int i = 0; i < 400 * SLOWER && !logged("ERROR", "No version file! (1)"); ++i)
    juce::Thread::sleep(50);
  EXPECT_TRUE(logged("ERROR", "No version file! (1)"));
  const Ended ended = closeAndWait(window);
  EXPECT_EQ(ended.err, "");
  EXPECT_EQ(ended.out, "");
  EXPECT_TRUE(logged("INFO", "Dravonel: shutdown finished."));
}

}  // namespace
