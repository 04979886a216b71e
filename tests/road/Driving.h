#pragma once

// The real program driven from outside: started as a child, its log read line by line as
// it comes, its window found by title and fed keys and clicks through xdotool (XTEST), and the
// screen kept as a picture after each step.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Harness.h"
#include "Spawn.h"

namespace orv {
namespace road {

// The environment a program run by a test adds to the test's own: its log on standard error,
// and a runtime directory of the test's own home, where the single-instance socket lives.
// Creates the directory; nothing when it can't.
inline std::vector<std::string> programEnvironment() {
  const juce::File runtime = test::homeDirectory().getChildFile("run");
  if (!runtime.createDirectory())
    return {};
  ::chmod(runtime.getFullPathName().toRawUTF8(), 0700);
  ::unsetenv("XDG_CONFIG_HOME");
  return {"GLOG_logtostderr=1", "XDG_RUNTIME_DIR=" + runtime.getFullPathName().toStdString()};
}

// One run of the program with its own arguments and the test's environment (HOME, the ALSA
// configuration) plus `extra` ("NAME=value"). Its standard output and error are read into
// lines; it is killed if it still runs when this goes.
class Program {
 public:
  Program(const std::vector<std::string>& arguments, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {DRAVONEL_EXECUTABLE};
    args.insert(args.end(), arguments.begin(), arguments.end());
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
      return;
    pid_ = test::spawnChild(args, extra, pipeFds[1], pipeFds[1]);
    ::close(pipeFds[1]);
    output_ = pipeFds[0];
    reader_ = std::thread([this] { read(); });
  }

  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable())
      reader_.join();
    if (output_ >= 0)
      ::close(output_);
  }

  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0; }

  // Waits up to `timeoutMs` for the program to end; its exit status, or nothing while it runs
  // (or when a signal ended it: -signal).
  std::optional<int> waitForExit(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pid_ > 0) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = 0;
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > end)
        break;
      test::pumpMessages(10);
    }
    if (pid_ == 0 && reader_.joinable())
      reader_.join();
    return exit_;
  }

  std::vector<std::string> lines() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

  std::string log() const {
    std::string all;
    for (const auto& line : lines())
      all += line + "\n";
    return all;
  }

  // Waits until a line contains `text`.
  bool waitForLine(const std::string& text, int timeoutMs) {
    return test::pumpUntil([&] { return hasLine(text); }, timeoutMs);
  }

  bool hasLine(const std::string& text) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& line : lines_)
      if (line.find(text) != std::string::npos)
        return true;
    return false;
  }

 private:
  void read() {
    std::string partial;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(output_, buffer, sizeof(buffer));
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        break;
      partial.append(buffer, size_t(got));
      for (size_t newline; (newline = partial.find('\n')) != std::string::npos;) {
        const std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(partial.substr(0, newline));
        partial.erase(0, newline + 1);
      }
    }
    if (!partial.empty()) {
      const std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(partial);
    }
  }

  pid_t pid_ = 0;
  std::optional<int> exit_;
  int output_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Runs xdotool with `arguments`; its standard output, trimmed, or nothing when it failed.
inline std::optional<std::string> xdotool(const juce::StringArray& arguments) {
  juce::StringArray command{"xdotool"};
  command.addArray(arguments);
  juce::ChildProcess process;
  if (!process.start(command, juce::ChildProcess::wantStdOut))
    return std::nullopt;
  const juce::String output = process.readAllProcessOutput();
  if (!process.waitForProcessToFinish(10000) || process.getExitCode() != 0)
    return std::nullopt;
  return output.trim().toStdString();
}

// The window whose title is exactly `title`, or 0.
inline unsigned long windowTitled(const std::string& title) {
  const auto found = xdotool(
      {"search", "--onlyvisible", "--name",
       "^" + juce::String(title).replace(".", "\\.").replace("(", "\\(").replace(")", "\\)") +
           "$"});
  if (!found || found->empty())
    return 0;
  return std::stoul(juce::StringArray::fromLines(juce::String(*found))[0].toStdString());
}

// Waits until a window with exactly that title is shown; the window, or 0.
inline unsigned long waitForWindow(const std::string& title, int timeoutMs) {
  unsigned long window = 0;
  test::pumpUntil([&] { return (window = windowTitled(title)) != 0; }, timeoutMs);
  return window;
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

inline std::optional<Geometry> geometry(unsigned long window) {
  const auto shell = xdotool({"getwindowgeometry", "--shell", juce::String(juce::uint64(window))});
  if (!shell)
    return std::nullopt;
  Geometry g;
  for (const auto& line : juce::StringArray::fromLines(juce::String(*shell))) {
    const int value = line.fromFirstOccurrenceOf("=", false, false).getIntValue();
    if (line.startsWith("X="))
      g.x = value;
    else if (line.startsWith("Y="))
      g.y = value;
    else if (line.startsWith("WIDTH="))
      g.width = value;
    else if (line.startsWith("HEIGHT="))
      g.height = value;
  }
  return g;
}

// Gives the window the keyboard focus (there is no window manager to do it) and types the key
// strokes, each as xdotool names them ("minus", "ctrl+Up").
inline bool keys(unsigned long window, const juce::StringArray& strokes) {
  const juce::String id = juce::String(juce::uint64(window));
  if (!xdotool({"windowfocus", "--sync", id}))
    return false;
  juce::StringArray arguments{"key", "--delay", "60"};
  arguments.addArray(strokes);
  return xdotool(arguments).has_value();
}

inline bool type(unsigned long window, const juce::String& text) {
  const juce::String id = juce::String(juce::uint64(window));
  return xdotool({"windowfocus", "--sync", id}) &&
         xdotool({"type", "--delay", "60", text}).has_value();
}

// A left click at (x, y) inside the window.
inline bool click(unsigned long window, int x, int y) {
  const auto g = geometry(window);
  return g && xdotool({"mousemove", "--sync", juce::String(g->x + x), juce::String(g->y + y),
                       "click", "1"})
                  .has_value();
}

}  // namespace road
}  // namespace orv
