#include "orv/util/thread/MessageLock.h"

#include <mutex>
#include <vector>

namespace orv {
namespace util {
namespace thread {
namespace {

// The lock objects: as many as threads have waited at once, each made once and never freed.
class Pool {
 public:
  const juce::MessageManager::Lock& take() {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (idle_.empty())
      return *new juce::MessageManager::Lock;
    const juce::MessageManager::Lock* lock = idle_.back();
    idle_.pop_back();
    return *lock;
  }

  void give(const juce::MessageManager::Lock& lock) {
    const std::lock_guard<std::mutex> guard(mutex_);
    idle_.push_back(&lock);
  }

 private:
  std::mutex mutex_;
  // Those not in use; the others are held by the MessageLocks using them.
  std::vector<const juce::MessageManager::Lock*> idle_;
};

// Never destroyed: the message thread may signal a lock object even as the process ends.
Pool& pool() {
  static Pool* const instance = new Pool;
  return *instance;
}

}  // namespace

MessageLock::MessageLock(juce::Thread* threadToCheck) : lock_(pool().take()) {
  if (!juce::MessageManager::getInstanceWithoutCreating())
    return;
  if (threadToCheck)
    threadToCheck->addListener(this);
  // A try may end without the lock when an abort is left over from the object's last user: the
  // condition is checked again.
  while (!threadToCheck || !threadToCheck->threadShouldExit()) {
    if (lock_.tryEnter()) {
      locked_ = true;
      break;
    }
  }
  if (threadToCheck) {
    // Returns once an exit signal that is calling exitSignalSent() has finished with it.
    threadToCheck->removeListener(this);
    if (threadToCheck->threadShouldExit())
      locked_ = false;
  }
}

MessageLock::~MessageLock() {
  // Lets go of a lock taken, also one taken just before the exit signal came.
  lock_.exit();
  pool().give(lock_);
}

void MessageLock::exitSignalSent() { lock_.abort(); }

}  // namespace thread
}  // namespace util
}  // namespace orv
