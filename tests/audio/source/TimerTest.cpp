// The timer source: which thread it wakes, when, and the position a woken "timer" thread
// broadcasts.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "orv/audio/source/Timer.h"
#include "orv/util/StateBroadcaster.h"
#include "orv/util/StateListener.h"
#include "support/audio/Ramp.h"

namespace orv {
namespace audio {
namespace source {
namespace {

using namespace std::chrono_literals;

// A thread that is never started: notify() leaves its event set, which wait(0) then reports
// (and resets) without any timing.
class Sleeper : public juce::Thread {
 public:
  Sleeper() : juce::Thread("sleeper") {}
  void run() override {}
  bool wasWoken() const { return wait(0); }
};

// One row of the table: which thread events are broadcast before the timer is used, and whether a
// block or a seek should then leave the sleeper's event set.
struct WakeCase {
  std::string name;
  bool giveThread;
  bool threadStopping;
  bool thenForgetIt;  // a null thread broadcast afterwards
  bool woken;
};

// Each row builds a fresh timer and sleeper, broadcasts its thread events, then does one block and
// one seek. wasWoken() resets the event as it reads it, so each check sees only what has happened
// since the previous one.
TEST(Timer, WakesTheRememberedThreadOnBlocksAndSeeks) {
  const std::vector<WakeCase> cases = {
      {"no thread", false, false, false, false},
      {"a thread", true, false, false, true},
      {"a thread that is stopping", true, true, false, false},
      {"a thread replaced by none", true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Timer timer(new test::Ramp(1000));
    Sleeper sleeper;
    if (c.giveThread)
      util::StateBroadcaster::instance().broadcast<juce::Thread*>(&sleeper);
    // Marks the thread as exiting without setting its event, so a wake seen later can only have
    // come from the timer.
    if (c.threadStopping)
      sleeper.signalThreadShouldExit();
    if (c.thenForgetIt)
      util::StateBroadcaster::instance().broadcast<juce::Thread*>(nullptr);
    // Handing over a thread must not wake it; this read also leaves the event reset for the checks
    // below.
    ASSERT_FALSE(sleeper.wasWoken());

    juce::AudioBuffer<float> buffer(2, 64);
    timer.getNextAudioBlock(juce::AudioSourceChannelInfo(buffer));
    EXPECT_EQ(sleeper.wasWoken(), c.woken) << "after a block";
    timer.setNextReadPosition(500);
    EXPECT_EQ(sleeper.wasWoken(), c.woken) << "after a seek";
    EXPECT_FALSE(sleeper.wasWoken()) << "woken once per operation";
    EXPECT_EQ(timer.getNextReadPosition(), 500);
  }
}

// The "timer" thread: each time it is woken it broadcasts the timer's position.
class PositionThread : public juce::Thread {
 public:
  explicit PositionThread(Timer* timer) : juce::Thread("timer"), timer_(timer) {}
  // Waits without limit for run() to end, since the loop still uses timer_, which this class does
  // not own. The timer must therefore be declared before the thread.
  ~PositionThread() override { stopThread(-1); }
  void run() override {
    while (!threadShouldExit()) {
      // Stopping the thread also ends this wait, hence the second exit check before anything is
      // broadcast.
      wait(-1);
      if (!threadShouldExit())
        util::StateBroadcaster::instance().broadcast<SampleTime>(timer_->getNextReadPosition());
    }
  }

 private:
  Timer* const timer_;
};

// Keeps the last position broadcast from the other thread and lets the test block until an
// expected one arrives.
class PositionLog : public util::StateListener<SampleTime> {
 public:
  PositionLog() : util::StateListener<SampleTime>(false) {
    util::StateBroadcaster::instance().addListener<SampleTime>(this);
  }
  ~PositionLog() override { detach(); }
  void operator()(SampleTime position) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last_ = position;
    }
    changed_.notify_all();
  }
  // Compares the stored value, so a position that arrived before the call counts too; gives false
  // after five seconds without a match.
  bool waitFor(SampleTime position) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return last_ == position; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  SampleTime last_ = -1;
};

TEST(Timer, WokenThreadBroadcastsThePositionReached) {
  PositionLog log;
  Timer timer(new test::Ramp(1000));
  PositionThread thread(&timer);
  thread.startThread();
  util::StateBroadcaster::instance().broadcast<juce::Thread*>(&thread);

  juce::AudioBuffer<float> buffer(2, 300);
  // Blocks of 300 over a length of 1000: the fourth ends at 1200, which wraps to 200. Each
  // position is awaited before the next block, as wakes in quick succession could merge and skip
  // one.
  for (SampleTime expected : {300, 600, 900, 200}) {
    timer.getNextAudioBlock(juce::AudioSourceChannelInfo(buffer));
    EXPECT_TRUE(log.waitFor(expected)) << expected;
  }
  timer.setNextReadPosition(750);
  EXPECT_TRUE(log.waitFor(750));

  // Makes the timer drop its pointer while the thread still exists; the thread is destroyed first
  // when the test ends.
  util::StateBroadcaster::instance().broadcast<juce::Thread*>(nullptr);
}

}  // namespace
}  // namespace source
}  // namespace audio
}  // namespace orv
