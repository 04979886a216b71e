// Stored calls and their carriers: the bound forms, the message to the message thread, and the
// callback thread, once or periodically.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Harness.h"
#include "orv/util/thread/Callback.h"
#include "orv/util/thread/CallbackMessage.h"
#include "orv/util/thread/CallbackThread.h"
#include "orv/util/thread/Trash.h"

namespace orv {
namespace util {
namespace thread {
namespace callback {
namespace {

std::vector<std::string> calls;

struct Target {
  void none() { calls.push_back("none"); }
  void one(std::string a) { calls.push_back("one " + a); }
  void two(const std::string& a, int b) { calls.push_back("two " + a + " " + std::to_string(b)); }
};

void freeOne(std::string a) { calls.push_back("freeOne " + a); }
void freeTwo(int a, std::string b) { calls.push_back("freeTwo " + std::to_string(a) + " " + b); }
bool refuses() {
  calls.push_back("refuses");
  return false;
}

// A callable that says when it is deleted.
class Tracked : public Callback {
 public:
  explicit Tracked(
      std::atomic<bool>* deleted, std::function<bool()> body = [] { return true; })
      : deleted_(deleted), body_(std::move(body)) {}
  ~Tracked() override { *deleted_ = true; }
  bool operator()() override {
    ++calls_;
    return body_();
  }
  int calls() const { return calls_; }

 private:
  std::atomic<bool>* deleted_;
  std::function<bool()> body_;
  std::atomic<int> calls_{0};
};

// Each form copies its arguments when it is made: the values it was made from are changed
// before it runs.
TEST(Callback, BoundFormsCallWithTheirStoredArguments) {
  Target target;
  struct Case {
    std::string name;
    std::function<std::unique_ptr<Callback>(std::string&)> make;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"member, no argument", [&](std::string&) { return make(&target, &Target::none); }, "none"},
      {"member, one argument", [&](std::string& s) { return make(&target, &Target::one, s); },
       "one made"},
      {"member, two arguments", [&](std::string& s) { return make(&target, &Target::two, s, 7); },
       "two made 7"},
      {"function, one argument", [](std::string& s) { return make(&freeOne, s); }, "freeOne made"},
      {"function, two arguments", [](std::string& s) { return make(&freeTwo, 3, s); },
       "freeTwo 3 made"},
      {"pointer to a function that says stop",
       [](std::string&) { return std::make_unique<Pointer<bool (*)()>>(&refuses); }, "refuses"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    std::string source = "made";
    auto callback = c.make(source);
    source = "changed";
    EXPECT_TRUE((*callback)());
    EXPECT_EQ(calls, std::vector<std::string>{c.expected});
  }
}

TEST(Callback, OwnedPointerDeletesWhatItCalls) {
  std::atomic<bool> deleted{false};
  auto inner = std::make_unique<Tracked>(&deleted, [] { return false; });
  Tracked* raw = inner.get();
  {
    OwnedPointer<Callback> owner(std::move(inner));
    EXPECT_TRUE(owner());
    EXPECT_EQ(raw->calls(), 1);
    EXPECT_FALSE(deleted);
  }
  EXPECT_TRUE(deleted);

  OwnedPointer<Callback> empty(nullptr);
  EXPECT_TRUE(empty());
}

// A posted callback runs once on the message thread and is deleted after it, whichever thread
// posted it.
TEST(CallbackMessage, RunsOnceOnTheMessageThreadThenIsDeleted) {
  for (bool fromWorker : {false, true}) {
    SCOPED_TRACE(fromWorker ? "posted from a worker" : "posted from the message thread");
    std::atomic<bool> deleted{false};
    std::atomic<bool> onMessageThread{false};
    auto callback = std::make_unique<Tracked>(&deleted, [&] {
      onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
      return true;
    });
    if (fromWorker) {
      std::thread worker([&] { EXPECT_TRUE(post(std::move(callback))); });
      worker.join();
    } else {
      EXPECT_TRUE(post(std::move(callback)));
    }
    ASSERT_TRUE(test::pumpUntil([&] { return deleted.load(); }));
    EXPECT_TRUE(onMessageThread);
  }
}

// runInNewThread returns at once with the started thread, which runs its callback exactly once
// whatever the callback returns, and is deleted with it by the trash when it has finished.
TEST(RunInNewThread, RunsTheCallbackOnceOnANamedThread) {
  enum Behaviour { GO_ON, STOP, BLOCK_UNTIL_TOLD_TO_EXIT };
  for (Behaviour behaviour : {GO_ON, STOP, BLOCK_UNTIL_TOLD_TO_EXIT}) {
    SCOPED_TRACE(behaviour);
    std::atomic<bool> deleted{false};
    std::atomic<int> calls{0};
    juce::String threadName;
    auto callback = std::make_unique<Tracked>(&deleted, [&] {
      threadName = juce::Thread::getCurrentThread()->getThreadName();
      ++calls;
      if (behaviour == BLOCK_UNTIL_TOLD_TO_EXIT)
        while (!juce::Thread::currentThreadShouldExit())
          juce::Thread::sleep(1);
      return behaviour != STOP;
    });

    Thread* thread = runInNewThread("loadRecentFile", 4, std::move(callback));
    ASSERT_NE(thread, nullptr);
    if (behaviour == BLOCK_UNTIL_TOLD_TO_EXIT) {
      ASSERT_TRUE(test::pumpUntil([&] { return calls == 1; }));
      EXPECT_TRUE(thread->isThreadRunning());
      thread->signalThreadShouldExit();
    }
    ASSERT_TRUE(test::pumpUntil([&] {
      trash::instance().empty();
      return deleted.load();
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(threadName, "loadRecentFile");
  }
}

// A periodic callback thread calls again after each period and, when discarded, stops waiting
// at once even with a long period.
TEST(CallbackThread, CallsEveryPeriodAndWakesWhenDiscarded) {
  struct Case {
    int period;
    int callsBeforeDiscard;
  };
  for (const Case& c : {Case{2, 5}, Case{600000, 1}}) {
    SCOPED_TRACE(c.period);
    std::atomic<bool> deleted{false};
    auto callback = std::make_unique<Tracked>(&deleted, [] { return false; });
    Tracked* raw = callback.get();
    auto* thread = new Thread("periodic", std::move(callback), c.period);
    thread->startThread();
    ASSERT_TRUE(test::pumpUntil([&] { return raw->calls() >= c.callsBeforeDiscard; }));

    trash::discard(thread);
    ASSERT_TRUE(test::pumpUntil([&] {
      trash::instance().empty();
      return deleted.load();
    }));
  }
}

}  // namespace
}  // namespace callback
}  // namespace thread
}  // namespace util
}  // namespace orv
