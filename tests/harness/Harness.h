#pragma once

// Shared helpers of every test program: the temporary home directory, the message loop and
// the captured log.

#include <glog/logging.h>
#include <juce_events/juce_events.h>

#include <mutex>
#include <string>
#include <vector>

namespace orv {
namespace test {

// The fresh directory that HOME points at for the whole test program. JUCE's per-user
// locations (~/.config and the rest) all lie inside it.
juce::File homeDirectory();

// Runs the message loop on the calling (message) thread for about `milliseconds`.
void pumpMessages(int milliseconds);

// Pumps the message loop until `done()` is true or `timeoutMilliseconds` have passed;
// returns the last value of `done()`.
template <typename Predicate>
bool pumpUntil(Predicate done, int timeoutMilliseconds = 5000) {
  const auto end =
      juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMilliseconds);
  while (!done()) {
    if (juce::Time::getMillisecondCounter() > end)
      return done();
    pumpMessages(5);
  }
  return true;
}

// Readies the X display for the test's windows, once, before JUCE's first connection: makes
// the atoms that a bare X server without a window manager lacks and that JUCE only looks up
// but then uses unchecked for every window (WM_PROTOCOLS, WM_STATE), and makes X errors
// non-fatal, as JUCE does in an application. False when there is no X display. The tests'
// main calls it once the program's own display is up; later calls give the same answer.
bool prepareXDisplay();

// Whether the program runs on an X server of its own, which ends with it.
bool ownsDisplay();

// Starts openbox, a window manager that follows EWMH, on the test program's own X display and
// waits until it manages the display, so that windows get frames, stacking, transients and
// maximise as on a desktop. It runs until the program ends. True once one manages the display
// (one that already did counts); false without openbox, when the display is shared with other
// programs (it would change their windows too), or when openbox does not come up.
bool startWindowManager();

// Whether startWindowManager() can start one: openbox is installed and the display is the
// program's own. A test that needs a window manager skips where this is false; where it is true,
// a window manager that does not come up is a failure.
bool windowManagerAvailable();

// One glog line as it was logged.
struct LogLine {
  google::LogSeverity severity;
  std::string message;
};

// Records every glog line logged, from any thread, while it exists.
class LogCapture : public google::LogSink {
 public:
  LogCapture();
  ~LogCapture() override;

  void send(google::LogSeverity severity, const char* fullFilename, const char* baseFilename,
            int line, const struct ::tm* time, const char* message, size_t length) override;

  std::vector<LogLine> lines() const;
  // Whether a line of this severity with exactly this text was logged.
  bool contains(google::LogSeverity severity, const std::string& message) const;
  // The messages of this severity, in order.
  std::vector<std::string> messages(google::LogSeverity severity) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

}  // namespace test
}  // namespace orv
