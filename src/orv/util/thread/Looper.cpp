/*
 * Calls a function over and over on its own thread; its result picks the pause or ends the loop,
 * and stop() cuts a pause short.
 */
#include "orv/util/thread/Looper.h"

#include <glog/logging.h>

#include "orv/util/thread/Priority.h"

namespace orv {
namespace util {
namespace thread {

Looper::Looper(const juce::String& name, Function function, int period, int priority)
    : juce::Thread(name), function_(function), period_(period), priority_(priority) {}

Looper::~Looper() { stop(); }

bool Looper::start() { return startThread(toJucePriority(priority_)); }

bool Looper::stop(int timeout) {
  // The flag is set before the wake-up, so a woken loop finds the exit request.
  signalThreadShouldExit();
  notify();
  if (waitForThreadToExit(timeout))
    return true;
  LOG(ERROR) << "Thread " << getThreadName() << " didn't stop within " << timeout
             << " ms and is killed";
  stopThread(0);
  return false;
}

void Looper::run() {
  lowerCurrentThreadTo(priority_);
  while (!threadShouldExit()) {
    const int result = function_(this);
    if (result == STOP_LOOPING)
      return;
    // Apart from the named results, 250 waits 250 ms and a negative value waits until notify().
    if (result == YIELD)
      yield();
    else
      wait(result == WAIT_ONE_PERIOD ? period_ : result < 0 ? -1 : result);
  }
}

}  // namespace thread
}  // namespace util
}  // namespace orv
