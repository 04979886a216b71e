// Looper threads on real threads: the wait codes, stopping, and the thread table.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "orv/util/thread/MessageLock.h"
#include "support/program/ModelFixture.h"

namespace orv {
namespace test {
namespace {

using util::thread::Looper;

std::atomic<int> calls{0};
std::atomic<int> result{0};

int returnResult(juce::Thread*) {
  ++calls;
  return result;
}

// Waits for the message-manager lock the way a looper's function must: giving up when its
// thread is asked to exit.
int lockMessageManager(juce::Thread* thread) {
  ++calls;
  const util::thread::MessageLock lock(thread);
  return lock.lockWasGained() ? 0 : orv::util::thread::STOP_LOOPING;
}

class LooperTest : public testing::Test {
 protected:
  void SetUp() override { calls = 0; }

  static bool callsReach(int n) {
    return pumpUntil([n] { return calls >= n; });
  }
  static int millisecondsToStop(Looper* looper) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(looper->stop());
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count());
  }
};

TEST_F(LooperTest, StopCodeRunsOnce) {
  result = orv::util::thread::STOP_LOOPING;
  Looper looper("once", &returnResult, 100);
  ASSERT_TRUE(looper.start());
  ASSERT_TRUE(looper.waitForThreadToExit(5000));
  EXPECT_EQ(calls, 1);
}

TEST_F(LooperTest, WaitForNotifyRunsAgainOnlyWhenWoken) {
  result = orv::util::thread::WAIT_FOR_NOTIFY;
  Looper looper("woken", &returnResult, 0);
  ASSERT_TRUE(looper.start());
  ASSERT_TRUE(callsReach(1));
  // With period 0, a looper that didn't wait would have been called many times by now.
  juce::Thread::sleep(100);
  EXPECT_EQ(calls, 1);
  looper.notify();
  ASSERT_TRUE(callsReach(2));
  EXPECT_LT(millisecondsToStop(&looper), 1000);
  EXPECT_EQ(calls, 2);
}

TEST_F(LooperTest, PeriodCodeWithZeroPeriodRepeatsAtOnce) {
  result = orv::util::thread::WAIT_ONE_PERIOD;
  Looper looper("spinning", &returnResult, 0);
  ASSERT_TRUE(looper.start());
  EXPECT_TRUE(callsReach(1000));
}

TEST_F(LooperTest, StopInterruptsASleep) {
  result = 1000;
  Looper looper("sleeping", &returnResult, 0);
  ASSERT_TRUE(looper.start());
  ASSERT_TRUE(callsReach(1));
  EXPECT_LT(millisecondsToStop(&looper), 500);
  EXPECT_EQ(calls, 1);
}

// The message thread stops a looper that waits for the message-manager lock: the wait gives up
// rather than holding the stop until the looper is killed.
TEST_F(LooperTest, StopFromTheMessageThreadEndsAWaitForItsLock) {
  LogCapture log;
  Looper looper("locking", &lockMessageManager, 0);
  ASSERT_TRUE(looper.start());
  ASSERT_TRUE(callsReach(2));
  EXPECT_LT(millisecondsToStop(&looper), 1000);
  EXPECT_EQ(log.messages(google::GLOG_ERROR), std::vector<std::string>());
}

TEST_F(LooperTest, TableKeepsTheLaterOfTwoNamesAndSkipsUnregisteredOnes) {
  LogCapture log;
  ProbeProgram program;
  program::ThreadProtos threads;
  for (const auto& [name, period] :
       std::vector<std::pair<std::string, int>>{{"timer", 1}, {"unknown", 2}, {"timer", 3}}) {
    program::ThreadProto* thread = threads.add_thread();
    thread->set_name(name);
    thread->set_period(static_cast<uint32_t>(period));
  }
  program::JuceModelImpl::ThreadTable table;
  program::JuceModelImpl::addLoopers(threads, program, &table);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.at("timer")->period(), 3);
  EXPECT_EQ(table.at("timer")->priority(), 5);
  EXPECT_FALSE(table.at("timer")->isThreadRunning());
  EXPECT_EQ(log.messages(google::GLOG_ERROR),
            std::vector<std::string>{"No thread function for unknown"});
}

}  // namespace
}  // namespace test
}  // namespace orv
