#pragma once

#include <juce_core/juce_core.h>

#include <set>

namespace orv {
namespace util {
namespace thread {
namespace trash {

// Owns threads that were told to exit and deletes them once they have really finished. A
// thread is never deleted while it runs; one that never finishes is abandoned with the process.
class Trash {
 public:
  ~Trash();

  // Takes ownership of the thread (held once).
  void add(juce::Thread* thread);
  // Deletes every thread that has finished; the others stay.
  void empty();
  // Waits up to `timeoutMilliseconds` for each thread still running, then deletes those that
  // have finished. The lock is not held while waiting, so a finishing thread may still discard
  // others.
  void waitForAllThreadsToExit(int timeoutMilliseconds);

 private:
  juce::CriticalSection lock_;
  std::set<juce::Thread*> threads_;
};

// The process-wide trash, built on first use.
Trash& instance();

// Tells the thread to exit and wakes it; deletes it at once when it is not running (never
// started or finished), else puts it in the trash. Null does nothing.
void discard(juce::Thread* thread);

// The shutdown form: instance().waitForAllThreadsToExit(timeoutMilliseconds).
void waitForAllThreadsToExit(int timeoutMilliseconds);

}  // namespace trash
}  // namespace thread
}  // namespace util
}  // namespace orv
