// The thread trash and thread_ptr: threads let go of are told to exit and deleted once they
// have finished, never while they run.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Harness.h"
#include "orv/util/ThreadPtr.h"
#include "orv/util/thread/Trash.h"

namespace orv {
namespace util {
namespace thread {
namespace trash {
namespace {

// A thread that says when it is deleted. It either returns at once, runs until told to exit,
// or ignores its exit flag and runs until the test releases it.
class Probe : public juce::Thread {
 public:
  enum Mode { FINISHES, OBEYS, IGNORES };
  Probe(Mode mode, std::atomic<bool>* deleted)
      : juce::Thread("probe"), mode_(mode), deleted_(deleted) {}
  ~Probe() override { *deleted_ = true; }

  void run() override {
    if (mode_ == OBEYS)
      while (!threadShouldExit())
        wait(-1);
    if (mode_ == IGNORES)
      while (!released)
        sleep(1);
  }

  std::atomic<bool> released{false};

 private:
  const Mode mode_;
  std::atomic<bool>* deleted_;
};

bool finishedAndEmptied(std::atomic<bool>& deleted) {
  return test::pumpUntil([&] {
    instance().empty();
    return deleted.load();
  });
}

// Every way of letting go of a thread, over a thread that never started, one that has finished
// and one that is still running (and ignores its exit flag until released).
TEST(Trash, LettingGoOfAThread) {
  using LetGo = std::function<void(Probe*)>;
  const std::vector<std::pair<std::string, LetGo>> ways = {
      {"discard", [](Probe* p) { discard(p); }},
      {"thread_ptr destroyed", [](Probe* p) { thread_ptr<Probe> owner(p); }},
      {"thread_ptr reset to another thread",
       [](Probe* p) {
         std::atomic<bool> nextDeleted{false};
         auto* next = new Probe(Probe::FINISHES, &nextDeleted);
         {
           thread_ptr<juce::Thread> owner(p);
           owner.reset(next);
           EXPECT_EQ(owner.get(), next);
           EXPECT_FALSE(nextDeleted);
         }
         EXPECT_TRUE(nextDeleted);
       }},
  };
  enum State { NEVER_STARTED, FINISHED, RUNNING };
  for (const auto& [way, letGo] : ways) {
    for (State state : {NEVER_STARTED, FINISHED, RUNNING}) {
      SCOPED_TRACE(way + ", state " + std::to_string(state));
      std::atomic<bool> deleted{false};
      auto* probe = new Probe(state == RUNNING ? Probe::IGNORES : Probe::FINISHES, &deleted);
      if (state != NEVER_STARTED)
        probe->startThread();
      if (state == FINISHED) {
        ASSERT_TRUE(probe->waitForThreadToExit(10000));
      }

      letGo(probe);

      if (state != RUNNING) {
        EXPECT_TRUE(deleted);
        continue;
      }
      EXPECT_FALSE(deleted);
      EXPECT_TRUE(probe->threadShouldExit());
      instance().empty();
      EXPECT_FALSE(deleted) << "deleted while it still ran";
      probe->released = true;
      EXPECT_TRUE(finishedAndEmptied(deleted));
    }
  }
}

TEST(Trash, ResettingAThreadPtrToItsOwnThreadDoesNothing) {
  std::atomic<bool> deleted{false};
  auto* probe = new Probe(Probe::OBEYS, &deleted);
  {
    thread_ptr<Probe> owner(probe);
    owner.reset(probe);
    EXPECT_FALSE(deleted);
    EXPECT_FALSE(probe->threadShouldExit());
    discard(nullptr);
  }
  EXPECT_TRUE(deleted);
}

// A thread that ignores its exit flag holds the shutdown wait for the time-out and no longer;
// it stays in the trash, undeleted, until it has finished.
TEST(Trash, WaitReturnsAfterTheTimeOutOverAThreadThatIgnoresItsExitFlag) {
  std::atomic<bool> deleted{false};
  auto* stubborn = new Probe(Probe::IGNORES, &deleted);
  stubborn->startThread();
  discard(stubborn);

  const int timeout = 300;
  const double start = juce::Time::getMillisecondCounterHiRes();
  waitForAllThreadsToExit(timeout);
  EXPECT_GE(juce::Time::getMillisecondCounterHiRes() - start, timeout - 20);
  EXPECT_FALSE(deleted);

  stubborn->released = true;
  EXPECT_TRUE(finishedAndEmptied(deleted));
}

// Lets its own thread go at the end of its run, as a thread does that owns another one.
class Discarder : public juce::Thread {
 public:
  Discarder(juce::Thread* owned, std::atomic<bool>* deleted)
      : juce::Thread("discarder"), owned_(owned), deleted_(deleted) {}
  ~Discarder() override { *deleted_ = true; }
  void run() override {
    sleep(200);  // long enough for the test to be waiting for this thread
    owned_.reset();
  }

 private:
  thread_ptr<juce::Thread> owned_;
  std::atomic<bool>* deleted_;
};

// The wait must not hold the trash while it waits: the finishing thread's discard needs it.
TEST(Trash, AThreadFinishingDuringTheWaitMayDiscardAnother) {
  std::atomic<bool> ownedDeleted{false}, discarderDeleted{false};
  auto* owned = new Probe(Probe::OBEYS, &ownedDeleted);
  owned->startThread();
  auto* discarder = new Discarder(owned, &discarderDeleted);
  discarder->startThread();
  discard(discarder);

  waitForAllThreadsToExit(5000);
  EXPECT_TRUE(discarderDeleted);
  EXPECT_TRUE(finishedAndEmptied(ownedDeleted));
}

}  // namespace
}  // namespace trash
}  // namespace thread
}  // namespace util
}  // namespace orv
