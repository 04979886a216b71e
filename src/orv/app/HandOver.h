#pragma once

// One running instance per data directory. The first launch binds a Unix-domain socket named
// by a hash of the application directory; a later launch connects to it, hands over the
// absolute path of its file (one line; an empty line brings the running window to the front),
// waits for "ok" and exits. The socket lives in $XDG_RUNTIME_DIR, else in a directory of the
// user's own (mode 0700) in the temporary directory. Only peers of the same user are heard, each
// until its own deadline, many at once. The running instance also holds a lock on the data
// directory, so that no second instance runs on it even when it cannot reach the first.

#include <juce_core/juce_core.h>

#include <string>

namespace orv {
namespace app {

class HandOver {
 public:
  enum Result {
    // This process owns the socket now (or no socket could be had): it runs.
    RUN,
    // The running instance took the file: this process exits 0.
    HANDED_OVER,
    // The running instance did not answer in time: this process exits with an error.
    NO_ANSWER,
    // An instance runs on the data directory but can't be reached (its socket is elsewhere or
    // there is none): this process exits with an error.
    REFUSED,
  };

  // The longest line a peer may send, newline included.
  static constexpr int MAX_LINE = 4097;
  // How long a launch waits for "ok", and the listener for a peer's line.
  static constexpr int ANSWER_TIMEOUT_MS = 2000;
  static constexpr int READ_TIMEOUT_MS = 1000;
  // The most later launches heard at once; a further one ends the oldest.
  static constexpr size_t MAX_CONNECTIONS = 64;

  // Before JUCE starts: binds the socket of `appDirectory`, or hands `path` (absolute, or
  // empty) to the instance that holds it. A socket left by a process that died is replaced.
  static Result claim(const juce::File& appDirectory, const juce::String& path);

  // Starts the thread that hears later launches; each path is handed to the running JUCE
  // application's anotherInstanceStarted on the message thread. Only after claim() gave RUN
  // with a socket, and once JUCE's message manager exists.
  static void startListening();

  // Stops the thread, removes the socket and lets the data directory go. Harmless when nothing
  // listens.
  static void stopListening();

  // The path a later launch's line (without its newline) hands over: its bytes as toJuce keeps
  // them, an absolute path or empty, shorter than MAX_LINE. False, logged, for any other line.
  static bool pathOfLine(const std::string& line, juce::String* path);

  // Takes the lock on `appDirectory` that this process then holds while it runs; false, logged,
  // when another process holds it. A directory that can't be opened or locked is not refused.
  static bool lockDataDirectory(const juce::File& appDirectory);

  // The socket's file for `appDirectory`; the non-existent file when no safe directory for it
  // can be had.
  static juce::File socketFile(const juce::File& appDirectory);
};

}  // namespace app
}  // namespace orv
