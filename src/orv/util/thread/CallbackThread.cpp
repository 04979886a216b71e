/*
 * Runs a stored call on a thread of its own; run() repeats it until the period is 0 or an exit
 * request is seen, which is checked before and after each pause.
 */
#include "orv/util/thread/CallbackThread.h"

#include "orv/util/thread/Priority.h"
#include "orv/util/thread/Trash.h"

namespace orv {
namespace util {
namespace thread {
namespace callback {

Thread::Thread(const juce::String& name, std::unique_ptr<Callback> callback, int period)
    : juce::Thread(name), OwnedPointer<Callback>(std::move(callback)), period_(period) {}

Thread::~Thread() { stopThread(-1); }

void Thread::run() {
  if (threadShouldExit())
    return;
  for (;;) {
    if (!(*this)())
      return;
    if (period_ == 0)
      return;
    // An exit request made during the call skips the pause, which could otherwise last a whole
    // period.
    if (!threadShouldExit())
      wait(period_);
    if (threadShouldExit())
      return;
  }
}

}  // namespace callback

callback::Thread* runInNewThread(const juce::String& name, int priority,
                                 std::unique_ptr<callback::Callback> callback) {
  auto* thread = new callback::Thread(name, std::move(callback));
  thread->startThread(toJucePriority(priority));
  trash::instance().add(thread);
  return thread;
}

}  // namespace thread
}  // namespace util
}  // namespace orv
