// The real executable under the test display, launched more than once: a launch on the data
// directory of a running instance hands its file over and exits; launches on other data
// directories run side by side; a socket left by a killed instance is taken over.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <cstring>
#include <filesystem>
#include <vector>

#include "ProgramHome.h"
#include "XWindows.h"

namespace {

using namespace smoke;

// The program's windows that are shown.
void shownWindows(Display* display, Window root, std::vector<Window>* found) {
  std::vector<Window> all;
  findWindows(display, root, "Dravonel", all);
  for (Window window : all)
    if (isViewable(display, window))
      found->push_back(window);
}

juce::String startTmpDir() {
  static const juce::String dir =
      juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName();
  return dir;
}

class HandOver : public testing::Test {
 protected:
  void SetUp() override {
    display_ = openDisplay();
    ASSERT_NE(display_, nullptr) << "no X display: run the tests under xvfb-run";
    ASSERT_TRUE(root_.createDirectory());
    // The temporary directory stays empty: the socket lives in the runtime directory.
    ASSERT_TRUE(tmp().createDirectory());
    setenv("TMPDIR", tmp().getFullPathName().toRawUTF8(), 1);
    ASSERT_TRUE(runtime().createDirectory());
    runtime().setExecutePermission(true);
    chmod(runtime().getFullPathName().toRawUTF8(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime().getFullPathName().toRawUTF8(), 1);
    unsetenv("XDG_CONFIG_HOME");
    setenv("GLOG_logtostderr", "1", 1);
    // The display is shared with the other tests: their windows are gone first.
    ASSERT_TRUE(waitForWindows(0));
  }

  void TearDown() override {
    for (auto& program : programs_)
      if (program->isRunning())
        program->kill();
    if (display_)
      XCloseDisplay(display_);
    root_.deleteRecursively();
  }

  juce::File tmp() const { return root_.getChildFile("tmp"); }
  juce::File runtime() const { return root_.getChildFile("run"); }
  juce::File home(const char* name) const { return root_.getChildFile(name); }

  // A one-second WAV made by sox.
  juce::File track(const juce::File& directory, const juce::String& name) {
    directory.createDirectory();
    const juce::File file(directory.getFullPathName() + "/" + name);
    juce::ChildProcess sox;
    EXPECT_TRUE(sox.start(juce::StringArray{"sox", "-n", "-r", "44100", "-c", "2", "-b", "16",
                                            file.getFullPathName(), "synth", "1", "sine", "440"}));
    sox.waitForProcessToFinish(20000);
    EXPECT_TRUE(file.existsAsFile()) << name;
    return file;
  }

  // Launches the program with HOME at `home` and the given arguments.
  juce::ChildProcess* launch(const juce::File& home, const juce::StringArray& arguments = {}) {
    home.createDirectory();
    EXPECT_TRUE(orv::test::turnOffUpdateCheck(home.getChildFile(".config")));
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    juce::StringArray command{DRAVONEL_EXECUTABLE};
    command.addArray(arguments);
    programs_.push_back(std::make_unique<juce::ChildProcess>());
    EXPECT_TRUE(programs_.back()->start(command));
    return programs_.back().get();
  }

  std::vector<Window> windows() {
    std::vector<Window> found;
    shownWindows(display_, DefaultRootWindow(display_), &found);
    return found;
  }

  // Waits until `count` windows are shown; the pointer moves meanwhile, since JUCE reads X
  // events only when new ones arrive.
  bool waitForWindows(size_t count, int milliseconds = 20000 * SLOWER) {
    for (int waited = 0; waited < milliseconds; waited += 50) {
      if (windows().size() == count)
        return true;
      nudge();
      juce::Thread::sleep(50);
    }
    return false;
  }

  // Waits until a shown window has the title.
  bool waitForTitle(const std::string& title, int milliseconds = 20000 * SLOWER) {
    for (int waited = 0; waited < milliseconds; waited += 50) {
      for (Window w : windows())
        if (windowName(display_, w) == title)
          return true;
      nudge();
      juce::Thread::sleep(50);
    }
    return false;
  }

  std::string titles() {
    std::string all;
    for (Window w : windows())
      all += "[" + windowName(display_, w) + "]";
    return all;
  }

  void nudge() {
    XWarpPointer(display_, 0, DefaultRootWindow(display_), 0, 0, 0, 0, 5 + (moves_++ % 2), 5);
    XFlush(display_);
  }

  // Closes every shown window as a window manager does and waits for the programs to end.
  // The pointer moves over the windows themselves: a program whose close message was queued
  // during one of its own round trips reads it with the next event of its own.
  void closeAll() {
    const std::vector<Window> shown = windows();
    for (Window window : shown)
      sendDeleteWindow(display_, window);
    for (auto& program : programs_) {
      bool ended = false;
      for (int i = 0; i < 100 * SLOWER && !ended; ++i) {
        for (Window window : shown)
          XWarpPointer(display_, 0, window, 0, 0, 0, 0, 10 + i % 2, 10);
        XFlush(display_);
        ended = program->waitForProcessToFinish(100);
      }
      if (!ended)
        program->kill();
      EXPECT_TRUE(ended) << program->readAllProcessOutput();
      if (ended) {
        EXPECT_EQ(program->getExitCode(), 0u) << program->readAllProcessOutput();
      }
    }
  }

  // A second launch on the same home: it exits 0 (it gives up after 2 s without an answer,
  // exiting 1).
  void handOver(const juce::File& home, const juce::String& argument) {
    juce::ChildProcess* second = launch(home, {argument});
    ASSERT_TRUE(second->waitForProcessToFinish(20000 * SLOWER));
    EXPECT_EQ(second->getExitCode(), 0u) << second->readAllProcessOutput();
  }

  // The running instance's socket in the runtime directory.
  juce::File socket() const {
    // JUCE's listing counts a socket neither as a file nor as a directory.
    for (const auto& entry :
         std::filesystem::directory_iterator(runtime().getFullPathName().toStdString()))
      if (entry.path().extension() == ".socket")
        return juce::File(entry.path().string());
    return {};
  }

  // Runs the program with HOME at `home` and the one argument's bytes, and gives its exit
  // code (-1 when it did not end in time).
  static int runRaw(const juce::File& home, const std::string& argument) {
    EXPECT_TRUE(orv::test::turnOffUpdateCheck(home.getChildFile(".config")));
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    std::string program = DRAVONEL_EXECUTABLE;
    char* argv[] = {program.data(), const_cast<char*>(argument.c_str()), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
      return -1;
    for (int waited = 0; waited < 20000 * SLOWER; waited += 20) {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid)
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      juce::Thread::sleep(20);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }

  // A connection to the socket, or -1.
  static int connectTo(const juce::File& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.getFullPathName().toStdString();
    std::memcpy(address.sun_path, path.c_str(),
                std::min(path.size(), sizeof(address.sun_path) - 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  Display* display_ = nullptr;
  // Each test's root is in the temporary directory the tests started with, not in the one the
  // test before set for its programs: the socket's path must stay short.
  // Its name is its own: ctest runs the tests of this program in several processes at once.
  juce::File root_ = juce::File(startTmpDir())
                         .getChildFile("handover-" + juce::Uuid().toString().substring(0, 16));
  std::vector<std::unique_ptr<juce::ChildProcess>> programs_;
  int moves_ = 0;
};

TEST_F(HandOver, LaterLaunchesHandTheirFilesToTheRunningInstance) {
  const juce::File music = root_.getChildFile("music");
  launch(home("a"));
  ASSERT_TRUE(waitForWindows(1));
  const juce::String names[] = {"plain.wav", "with blanks.wav", "quote \"it\" 'here'.wav",
                                "$(touch pwned).wav", juce::String::fromUTF8("Grüße ♪.wav")};
  for (const juce::String& name : names) {
    SCOPED_TRACE(name);
    const juce::File file = track(music, name);
    handOver(home("a"), file.getFullPathName());
    EXPECT_TRUE(waitForTitle(name.toStdString())) << titles();
  }
  EXPECT_FALSE(root_.getChildFile("pwned").exists());

  // A relative path is taken from where the later launch was started.
  const juce::File relative = track(music, "relative.wav");
  setenv("HOME", home("a").getFullPathName().toRawUTF8(), 1);
  juce::ChildProcess shell;
  ASSERT_TRUE(shell.start(juce::StringArray{"sh", "-c", "cd \"$0\" && exec \"$1\" relative.wav",
                                            music.getFullPathName(), DRAVONEL_EXECUTABLE}));
  ASSERT_TRUE(shell.waitForProcessToFinish(20000 * SLOWER));
  EXPECT_EQ(shell.getExitCode(), 0u);
  EXPECT_TRUE(waitForTitle("relative.wav"));

  EXPECT_EQ(windows().size(), 1u);
  closeAll();
  EXPECT_EQ(tmp().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

TEST_F(HandOver, EachDataDirectoryHasItsOwnInstance) {
  launch(home("a"));
  launch(home("b"));
  EXPECT_TRUE(waitForWindows(2));
  closeAll();
}

TEST_F(HandOver, SocketOfAKilledInstanceIsTakenOver) {
  juce::ChildProcess* first = launch(home("a"));
  ASSERT_TRUE(waitForWindows(1));
  ASSERT_TRUE(first->kill());
  first->waitForProcessToFinish(5000 * SLOWER);
  ASSERT_TRUE(waitForWindows(0));

  const juce::File file = track(root_.getChildFile("music"), "after.wav");
  launch(home("a"), {file.getFullPathName()});
  EXPECT_TRUE(waitForTitle("after.wav"));
  closeAll();
}

// A file given at the first launch opens after the last track; old log files are gone once the
// program runs, and those in a track's directory stay.
TEST_F(HandOver, FirstLaunchOpensItsFileAndClearsOldLogs) {
  const juce::File appDirectory = home("a").getChildFile(".config/Fenmorrow/Dravonel");
  for (const char* name : {"INFO.log.20201212", "il.temp", "user/INFO.log.1"}) {
    ASSERT_TRUE(appDirectory.getChildFile(name).getParentDirectory().createDirectory());
    ASSERT_TRUE(appDirectory.getChildFile(name).replaceWithText("old"));
  }
  const juce::File file = track(root_.getChildFile("music"), "first.wav");
  launch(home("a"), {file.getFullPathName()});
  EXPECT_TRUE(waitForTitle("first.wav"));
  EXPECT_FALSE(appDirectory.getChildFile("INFO.log.20201212").exists());
  EXPECT_FALSE(appDirectory.getChildFile("il.temp").exists());
  EXPECT_TRUE(appDirectory.getChildFile("user/INFO.log.1").exists());
  closeAll();
  EXPECT_EQ(tmp().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

// A later launch that hands its file over leaves the running instance's log files alone: the
// files it writes to are all still there once the file it was handed is open.
TEST_F(HandOver, ALaterLaunchLeavesTheRunningInstancesLogs) {
  unsetenv("GLOG_logtostderr");  // this test's programs log to their files
  const juce::File appDirectory = home("a").getChildFile(".config/Fenmorrow/Dravonel");
  const auto logs = [&] {
    juce::StringArray names;
    for (const auto& file : appDirectory.findChildFiles(juce::File::findFiles, false, "*.log.*"))
      names.add(file.getFileName());
    return names;
  };
  launch(home("a"));
  const bool shown = waitForWindows(1);
  setenv("GLOG_logtostderr", "1", 1);
  ASSERT_TRUE(shown);
  // The running instance's files: it logs at start-up at every severity it writes.
  const juce::StringArray before = logs();
  ASSERT_FALSE(before.isEmpty());
  ASSERT_TRUE(before[0].contains(".log."));

  const juce::File file = track(root_.getChildFile("music"), "handed.wav");
  unsetenv("GLOG_logtostderr");
  handOver(home("a"), file.getFullPathName());
  setenv("GLOG_logtostderr", "1", 1);
  EXPECT_TRUE(waitForTitle("handed.wav")) << titles();
  const juce::StringArray after = logs();
  for (const juce::String& name : before)
    EXPECT_TRUE(after.contains(name))
        << name.toStdString() << " went; left: " << after.joinIntoString(" ");
  closeAll();
}

// Lines no launch sends, and launches that connect and say nothing: the running instance
// refuses the lines and keeps running, and a real launch is answered while twenty connections
// idle. Its file's name is not UTF-8: the title shows the stray bytes as replacement characters.
TEST_F(HandOver, HostileLinesAndIdleConnectionsBlockNoLaunch) {
  launch(home("a"));
  ASSERT_TRUE(waitForWindows(1));
  const juce::File socketFile = socket();
  ASSERT_TRUE(socketFile.exists());
  const std::string lines[] = {std::string("/hormmese.\xaf"
                                           "buc/x.drav\n"),
                               std::string("relative.wav\n"),
                               std::string("/a\0b.wav\n", 9),
                               std::string(5000, '/') + "\n",
                               std::string("/x\xf0.drav\n"),
                               std::string("/../~@~\364\364\364\364\364\364/~+~.drav\n"),
                               std::string("/no newline")};
  for (const std::string& line : lines) {
    const int fd = connectTo(socketFile);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::send(fd, line.data(), line.size(), MSG_NOSIGNAL), ssize_t(line.size()));
    ::close(fd);
  }
  std::vector<int> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(connectTo(socketFile));
    ASSERT_GE(idle.back(), 0);
  }
  const std::string name = "bad\xff\xfename.wav";
  const juce::File made = track(root_.getChildFile("music"), "made.wav");
  const std::string bytes = made.getParentDirectory().getFullPathName().toStdString() + "/" + name;
  ASSERT_EQ(::rename(made.getFullPathName().toRawUTF8(), bytes.c_str()), 0);
  // The name's bytes go to the launch as they are, past JUCE's text.
  EXPECT_EQ(runRaw(home("a"), bytes), 0);
  EXPECT_TRUE(waitForTitle("bad\xef\xbf\xbd\xef\xbf\xbdname.wav")) << titles();
  for (const int fd : idle)
    ::close(fd);
  EXPECT_EQ(windows().size(), 1u);
  closeAll();
}

// Without a runtime directory the socket's folder in the temporary directory must be the
// user's alone: one that others may enter is refused, the first launch runs without a socket,
// and a second launch on the same data directory does not start a second instance.
TEST_F(HandOver, SquattedFallbackFolderIsRefused) {
  unsetenv("XDG_RUNTIME_DIR");
  const juce::File squatted = tmp().getChildFile("dravonel-" + juce::String(int(::getuid())));
  ASSERT_TRUE(squatted.createDirectory());
  ASSERT_EQ(chmod(squatted.getFullPathName().toRawUTF8(), 0777), 0);
  launch(home("a"));
  ASSERT_TRUE(waitForWindows(1));
  EXPECT_EQ(squatted.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);

  juce::ChildProcess* second =
      launch(home("a"), {track(root_.getChildFile("music"), "s.wav").getFullPathName()});
  ASSERT_TRUE(second->waitForProcessToFinish(20000 * SLOWER));
  const juce::String output = second->readAllProcessOutput();
  EXPECT_EQ(second->getExitCode(), 1u) << output;
  EXPECT_TRUE(output.contains("other users may use it")) << output;
  EXPECT_TRUE(output.contains("runs already on this data directory")) << output;
  EXPECT_EQ(windows().size(), 1u);
  programs_.pop_back();

  // A link in its place is refused as well.
  squatted.deleteRecursively();
  const juce::File elsewhere = root_.getChildFile("elsewhere");
  ASSERT_TRUE(elsewhere.createDirectory());
  chmod(elsewhere.getFullPathName().toRawUTF8(), 0700);
  ASSERT_EQ(
      ::symlink(elsewhere.getFullPathName().toRawUTF8(), squatted.getFullPathName().toRawUTF8()),
      0);
  juce::ChildProcess* third = launch(home("a"));
  ASSERT_TRUE(third->waitForProcessToFinish(20000 * SLOWER));
  EXPECT_EQ(third->getExitCode(), 1u);
  EXPECT_TRUE(third->readAllProcessOutput().contains("it is a link"));
  programs_.pop_back();
  EXPECT_EQ(elsewhere.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
  closeAll();
  squatted.deleteFile();
}

}  // namespace
