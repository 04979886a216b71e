#pragma once

#include <juce_core/juce_core.h>

namespace orv {
namespace util {
namespace thread {

// What a looper's function returns to say what comes next: any value of zero or more waits
// that many milliseconds; any other negative value waits like WAIT_FOR_NOTIFY. notify() ends a
// wait at once.
enum LoopResult : int {
  WAIT_FOR_NOTIFY = -1,
  STOP_LOOPING = -2,
  YIELD = -3,
  WAIT_ONE_PERIOD = -4,
};

// A named thread that calls its function again and again, as its result says.
//
// A stop request is seen between calls and ends any of the looper's own waits. A function that
// blocks must give up on it too: it waits with this thread's wait(), and takes the
// message-manager lock as MessageLock(thread) (util/thread/MessageLock.h), which fails once the
// thread is asked to exit. A plain message-manager lock would wait forever when the looper is
// stopped from the message thread.
class Looper : public juce::Thread {
 public:
  using Function = int (*)(juce::Thread*);

  static constexpr int STOP_TIMEOUT = 2500;
  static constexpr int NORMAL_PRIORITY = 5;

  // `priority` is on the tables' scale, 0 lowest, 5 normal, 10 highest.
  Looper(const juce::String& name, Function function, int period, int priority = NORMAL_PRIORITY);
  ~Looper() override;

  int period() const { return period_; }
  int priority() const { return priority_; }

  // Starts the thread at its priority.
  bool start();

  // Asks the thread to exit and waits up to `timeout` ms for it. A thread still running then is
  // logged as an error and killed; the result says whether it stopped by itself.
  bool stop(int timeout = STOP_TIMEOUT);

  void run() override;

 private:
  const Function function_;
  const int period_;
  const int priority_;
};

}  // namespace thread
}  // namespace util
}  // namespace orv
