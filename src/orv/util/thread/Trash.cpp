#include "orv/util/thread/Trash.h"

#include <vector>

namespace orv {
namespace util {
namespace thread {
namespace trash {

Trash::~Trash() { empty(); }

void Trash::add(juce::Thread* thread) {
  const juce::ScopedLock sl(lock_);
  threads_.insert(thread);
}

void Trash::empty() {
  std::vector<juce::Thread*> finished;
  {
    const juce::ScopedLock sl(lock_);
    for (auto i = threads_.begin(); i != threads_.end();) {
      if ((*i)->isThreadRunning()) {
        ++i;
      } else {
        finished.push_back(*i);
        i = threads_.erase(i);
      }
    }
  }
  // Outside the lock: a thread's destructor may discard other threads.
  for (auto* thread : finished)
    delete thread;
}

void Trash::waitForAllThreadsToExit(int timeoutMilliseconds) {
  empty();
  // The threads waited for leave the set meanwhile, so that nobody else deletes them under us.
  std::set<juce::Thread*> waiting;
  {
    const juce::ScopedLock sl(lock_);
    waiting.swap(threads_);
  }
  for (auto* thread : waiting)
    thread->waitForThreadToExit(timeoutMilliseconds);
  {
    const juce::ScopedLock sl(lock_);
    threads_.insert(waiting.begin(), waiting.end());
  }
  empty();
}

Trash& instance() {
  static Trash trash;
  return trash;
}

void discard(juce::Thread* thread) {
  auto& trash = instance();
  if (!thread)
    return;
  thread->signalThreadShouldExit();
  thread->notify();
  if (thread->isThreadRunning())
    trash.add(thread);
  else
    delete thread;
}

void waitForAllThreadsToExit(int timeoutMilliseconds) {
  instance().waitForAllThreadsToExit(timeoutMilliseconds);
}

}  // namespace trash
}  // namespace thread
}  // namespace util
}  // namespace orv
