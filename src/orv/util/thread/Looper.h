#pragma once

#include <juce_core/juce_core.h>

namespace orv {
namespace util {
namespace thread {

// A named thread that calls its function again and again. The function's result says what
// comes next: -2 stop, -3 yield, -4 wait one period, -1 (or any other negative value) wait
// until notified, any other value wait that many milliseconds.
class Looper : public juce::Thread {
 public:
  using Function = int (*)(juce::Thread*);

  static const int STOP_TIMEOUT = 2500;

  Looper(const juce::String& name, Function function, int period)
      : juce::Thread(name), function_(function), period_(period) {}
  ~Looper() override { stopThread(STOP_TIMEOUT); }

  void run() override {
    while (!threadShouldExit()) {
      const int result = function_(this);
      if (result == -2)
        return;
      if (result == -3)
        yield();
      else
        wait(result == -4 ? period_ : result < 0 ? -1 : result);
    }
  }

 private:
  const Function function_;
  const int period_;
};

}  // namespace thread
}  // namespace util
}  // namespace orv
