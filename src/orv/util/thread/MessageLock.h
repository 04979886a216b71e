#pragma once

#include <juce_events/juce_events.h>

namespace orv {
namespace util {
namespace thread {

// The message-manager lock, taken from any thread, to use in place of juce::MessageManagerLock:
// the same waiting, nesting and giving up, without its hazard.
//
// JUCE's message thread hands the lock over by setting the waiting lock object's flag and then
// signalling its event. The waiting thread may see the flag before the signal, take the lock,
// let it go and destroy the object while the message thread is still inside that signal. A
// juce::MessageManagerLock lives on its thread's stack, so the late signal writes into whatever
// the stack holds by then. The lock objects used here come from a pool that is never freed: a
// late signal reaches an idle object that waits for its next user, and that user's own wait
// goes by the flag, not by the event.
class MessageLock : private juce::Thread::Listener {
 public:
  // Waits for the lock. With a thread, gives up once that thread is asked to exit, so that a
  // thread stopped from the message thread never waits for it forever; without one, waits as
  // long as it takes. Without a message manager there is no lock to take.
  explicit MessageLock(juce::Thread* threadToCheck = nullptr);
  ~MessageLock() override;
  MessageLock(const MessageLock&) = delete;
  MessageLock& operator=(const MessageLock&) = delete;

  // False when the wait was given up: the thread to check was asked to exit.
  bool lockWasGained() const { return locked_; }

 private:
  void exitSignalSent() override;

  const juce::MessageManager::Lock& lock_;
  bool locked_ = false;
};

}  // namespace thread
}  // namespace util
}  // namespace orv
