#pragma once

#include <juce_core/juce_core.h>

#include "orv/util/thread/Trash.h"

namespace orv {
namespace util {

// The single owner of a thread. Letting go of a thread (reset or destruction) does not wait
// for it: the thread is told to exit and handed to the trash, which deletes it once it has
// finished (at once if it is not running).
template <typename T>
class thread_ptr {
 public:
  thread_ptr() = default;
  explicit thread_ptr(T* thread) : thread_(thread) {}
  thread_ptr(const thread_ptr&) = delete;
  thread_ptr& operator=(const thread_ptr&) = delete;
  ~thread_ptr() { reset(nullptr); }

  void reset(T* thread = nullptr) {
    if (thread == thread_)
      return;
    T* old = thread_;
    thread_ = nullptr;
    thread::trash::discard(old);
    thread_ = thread;
  }

  T* get() const { return thread_; }
  T* operator->() const { return thread_; }
  T& operator*() const { return *thread_; }
  explicit operator bool() const { return thread_ != nullptr; }

 private:
  T* thread_ = nullptr;
};

}  // namespace util
}  // namespace orv
