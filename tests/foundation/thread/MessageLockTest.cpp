// The message-manager lock from other threads: one holder at a time, the message thread
// included; taken at once where it is held already; given up by a thread asked to exit.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Harness.h"
#include "orv/util/thread/MessageLock.h"

namespace orv {
namespace util {
namespace thread {
namespace {

// Counts on the message thread, a tick every millisecond, into the same plain counter as the
// lock's holders.
class Ticker : public juce::Timer {
 public:
  Ticker(int* counter, std::atomic<int>* inside, std::atomic<int>* overlaps)
      : counter_(counter), inside_(inside), overlaps_(overlaps) {
    startTimer(1);
  }
  ~Ticker() override { stopTimer(); }

  void timerCallback() override {
    if (inside_->load() != 0)
      ++*overlaps_;
    ++*counter_;
    ++ticks_;
  }
  int ticks() const { return ticks_; }

 private:
  int* const counter_;
  std::atomic<int>* const inside_;
  std::atomic<int>* const overlaps_;
  int ticks_ = 0;
};

// Whether a new thread gets the lock, while this one runs the message loop.
bool anotherThreadTakesIt() {
  std::atomic<int> gained{-1};
  std::thread thread([&] { gained = MessageLock().lockWasGained(); });
  const bool ended = test::pumpUntil([&] { return gained != -1; });
  thread.join();
  return ended && gained == 1;
}

// Threads take the lock over and over, each time in a new object, as a function's lock on its
// stack would be, while the message thread counts too. Under ThreadSanitizer this is also the
// check that the message thread is done with a lock object before its next user has it.
TEST(MessageLock, OneHolderAtATimeTheMessageThreadIncluded) {
  constexpr int THREADS = 4;
  constexpr int ROUNDS = 1500;
  int counter = 0;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> refused{0};
  std::atomic<int> running{THREADS};
  Ticker ticker(&counter, &inside, &overlaps);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < ROUNDS; ++i) {
        const MessageLock lock;
        if (!lock.lockWasGained()) {
          ++refused;
          continue;
        }
        if (inside.fetch_add(1) != 0)
          ++overlaps;
        ++counter;
        inside.fetch_sub(1);
      }
      --running;
    });
  }
  EXPECT_TRUE(test::pumpUntil([&] { return running == 0; }, 120000));
  for (auto& thread : threads)
    thread.join();
  ticker.stopTimer();
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(counter, THREADS * ROUNDS + ticker.ticks());
}

// The message thread holds it always; a thread that holds it takes it again without asking the
// message thread, which is waiting for it to let go.
TEST(MessageLock, IsTakenAtOnceWhereItIsHeld) {
  {
    const MessageLock onMessageThread;
    EXPECT_TRUE(onMessageThread.lockWasGained());
  }
  std::atomic<int> nested{-1};
  std::thread thread([&] {
    const MessageLock outer;
    const MessageLock inner;
    nested = outer.lockWasGained() && inner.lockWasGained() &&
             juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager();
  });
  EXPECT_TRUE(test::pumpUntil([&] { return nested != -1; }));
  thread.join();
  EXPECT_EQ(nested, 1);
  // Let go by then: another thread has it too.
  EXPECT_TRUE(anotherThreadTakesIt());
}

// The message thread stops a thread that waits for the lock; it runs no message meanwhile, so
// the thread must give the wait up to end.
TEST(MessageLock, AThreadAskedToExitGivesUpTheWait) {
  class Waiter : public juce::Thread {
   public:
    Waiter() : juce::Thread("waiter") {}
    void run() override {
      started = true;
      const MessageLock lock(this);
      gained = lock.lockWasGained();
    }
    std::atomic<bool> started{false};
    std::atomic<int> gained{-1};
  };
  Waiter waiter;
  ASSERT_TRUE(waiter.startThread());
  while (!waiter.started)
    juce::Thread::yield();
  EXPECT_TRUE(waiter.stopThread(60000));
  EXPECT_EQ(waiter.gained, 0);
  // The lock it gave up on is used again, and works.
  EXPECT_TRUE(anotherThreadTakesIt());
}

}  // namespace
}  // namespace thread
}  // namespace util
}  // namespace orv
