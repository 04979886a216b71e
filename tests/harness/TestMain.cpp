// The main of every test program. HOME is pointed at a fresh temporary directory before
// anything can ask JUCE for a per-user location, JUCE is initialised with the calling thread
// as its message thread, and glog writes to stderr only.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Harness.h"

namespace orv {
namespace test {
namespace {

juce::File home;
bool ownDisplay = false;

std::string makeHome() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dravonel-test-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    perror("mkdtemp");
    std::exit(2);
  }
  return pattern;
}

// Each test program draws on an X server of its own, so that no other program's window can take
// the keyboard focus from it or be found in its place. The server ends with the program, even
// when the program is killed. Without Xvfb, or with ORV_TEST_SHARED_DISPLAY set, the program
// keeps the display it was given, as do the test programs this one starts.
class PrivateDisplay {
 public:
  PrivateDisplay() {
    if (std::getenv("ORV_TEST_SHARED_DISPLAY"))
      return;
    int ready[2];
    if (pipe(ready) != 0)
      return;
    const pid_t parent = getpid();
    server_ = fork();
    if (server_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent)
        _exit(1);
      close(ready[0]);
      // The server's output stays out of the test's: a server outliving its program would keep
      // ctest reading the pipe until the test's time-out.
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
      }
      const std::string fd = std::to_string(ready[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten",
             "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    if (server_ < 0) {
      close(ready[0]);
      return;
    }
    // The server writes its display number once it accepts connections.
    std::string number;
    char c;
    while (read(ready[0], &c, 1) == 1 && c != '\n')
      number += c;
    close(ready[0]);
    if (number.empty()) {
      stop();
      return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    unsetenv("XAUTHORITY");
    ownDisplay = true;
    // A test program this one starts again (a second clipboard client, a crash child) shares it.
    setenv("ORV_TEST_SHARED_DISPLAY", "1", 1);
  }

  ~PrivateDisplay() { stop(); }

 private:
  // The server only looks at its termination flag between polls: a SIGTERM that lands just
  // before it goes back to sleep is seen at its next wake-up, which may be its screen saver's
  // ten minutes later. So the signal is sent again until the server has gone, and after three
  // seconds the server is killed.
  void stop() {
    if (server_ <= 0)
      return;
    for (int i = 0; i < 300; ++i) {
      if (i % 50 == 0)
        kill(server_, SIGTERM);
      if (waitpid(server_, nullptr, WNOHANG) == server_) {
        server_ = -1;
        return;
      }
      usleep(10000);
    }
    kill(server_, SIGKILL);
    waitpid(server_, nullptr, 0);
    server_ = -1;
  }

  pid_t server_ = -1;
};

// What the program does after its last test, for the watch below.
std::atomic<const char*> endingStep{"shutting JUCE down"};

// A test program that hangs after its tests would show only as ctest's time-out, minutes later
// and with no clue. The watch ends it after a minute, naming the step it hung in.
void watchTheEnd() {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    std::fprintf(stderr, "The test program hung after its tests, while %s.\n", endingStep.load());
    std::abort();
  }).detach();
}

bool listingOnly(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
      return true;
  return false;
}

}  // namespace

juce::File homeDirectory() { return home; }

bool ownsDisplay() { return ownDisplay; }

void pumpMessages(int milliseconds) {
  juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

LogCapture::LogCapture() { google::AddLogSink(this); }

LogCapture::~LogCapture() { google::RemoveLogSink(this); }

void LogCapture::send(google::LogSeverity severity, const char*, const char*, int,
                      const struct ::tm*, const char* message, size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back({severity, std::string(message, length)});
}

std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool LogCapture::contains(google::LogSeverity severity, const std::string& message) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& line : lines_)
    if (line.severity == severity && line.message == message)
      return true;
  return false;
}

std::vector<std::string> LogCapture::messages(google::LogSeverity severity) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> result;
  for (const auto& line : lines_)
    if (line.severity == severity)
      result.push_back(line.message);
  return result;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace test
}  // namespace orv

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (orv::test::listingOnly(argc, argv))
    return RUN_ALL_TESTS();

  const std::string home = orv::test::makeHome();
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  orv::test::home = juce::File(home);

  // Static, so that the server outlives the connection prepareXDisplay closes at exit.
  static const orv::test::PrivateDisplay display;
  // On that display, before JUCE connects to it with the first window a test shows and looks
  // the window manager's atoms up. A program without a display finds out in the tests that
  // need one.
  orv::test::prepareXDisplay();

  FLAGS_logtostderr = true;
  google::InitGoogleLogging(argv[0]);

  int result;
  {
    juce::ScopedJuceInitialiser_GUI juce;
    result = RUN_ALL_TESTS();
    orv::test::watchTheEnd();
  }
  orv::test::endingStep = "shutting logging down";
  google::ShutdownGoogleLogging();
  orv::test::endingStep = "deleting the test home";
  if (!std::getenv("DRAVONEL_KEEP_TEST_HOME"))
    orv::test::home.deleteRecursively();
  orv::test::endingStep = "ending its display and static objects";
  return result;
}
