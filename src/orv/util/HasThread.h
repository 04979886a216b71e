#pragma once

// The thread on whose behalf an object takes the message-manager lock, so that a thread that
// is being stopped gives up the wait instead of blocking its own shutdown.

#include <juce_core/juce_core.h>

#include <atomic>

namespace orv {
namespace util {

class HasThread {
 public:
  HasThread() = default;
  HasThread(const HasThread&) = delete;
  HasThread& operator=(const HasThread&) = delete;
  virtual ~HasThread() = default;

  // Null (the default) leaves it to the calling thread.
  virtual void setThread(juce::Thread* thread) { thread_.store(thread); }
  // The thread set, or else the calling one: a looper that calls before it has been named here
  // (the "timer" thread, which starts before it is broadcast) still gives up its wait when it
  // is asked to exit. The message thread's own wait never blocks.
  juce::Thread* thread() const {
    juce::Thread* const set = thread_.load();
    return set ? set : juce::Thread::getCurrentThread();
  }

 private:
  std::atomic<juce::Thread*> thread_{nullptr};
};

}  // namespace util
}  // namespace orv
