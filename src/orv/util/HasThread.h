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

  // Null (the default) waits for the lock unconditionally.
  virtual void setThread(juce::Thread* thread) { thread_.store(thread); }
  juce::Thread* thread() const { return thread_.load(); }

 private:
  std::atomic<juce::Thread*> thread_{nullptr};
};

}  // namespace util
}  // namespace orv
