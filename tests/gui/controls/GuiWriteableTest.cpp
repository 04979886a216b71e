/*
 * Checks when GUI objects perform the writes requested of them, on a clock the tests move by hand.
 * The fixture installs that clock, passAt() sets it and runs one pass over the objects, and
 * Recorder notes the time of each write, so a test compares plain lists of times. The clock and
 * the list of live objects are shared between tests, so the fixture puts the default clock back
 * after each one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "orv/gui/GuiWriteable.h"

namespace orv {
namespace gui {
namespace {

// The test's clock, in milliseconds.
int64_t testTime = 0;
int64_t testClock() { return testTime; }

// Records the time of each of its writes.
class Recorder : public GuiWriteable {
 public:
  std::vector<int64_t> writes;

 protected:
  void doWriteGui() override { writes.push_back(testTime); }
};

class GuiWriteableTest : public testing::Test {
 protected:
  void SetUp() override {
    testTime = 1000000;
    GuiWriteable::setClock(&testClock);
  }
  void TearDown() override { GuiWriteable::setClock(nullptr); }

  // Runs the GUI pass at `time`.
  static void passAt(int64_t time) {
    testTime = time;
    GuiWriteable::writeRested();
  }
};

TEST_F(GuiWriteableTest, ARunOfRequestsIsWrittenOnceItHasRested) {
  Recorder recorder;
  recorder.setWriteable(true);
  const int64_t start = testTime;
  recorder.requestWrite();
  passAt(start + 100);
  testTime = start + 150;
  recorder.requestWrite();
  // The wait runs from the latest request: at 250 the first is 250 ms old, but the second only
  // 100. At 350 the second is exactly 200 ms old, which is not yet enough; at 351 it is.
  for (const int64_t at : {200, 250, 350})  // 350 is 200 ms after the second request
    passAt(start + at);
  EXPECT_TRUE(recorder.writes.empty());
  passAt(start + 351);
  passAt(start + 552);
  passAt(start + 800);
  EXPECT_EQ(std::vector<int64_t>{start + 351}, recorder.writes);
}

TEST_F(GuiWriteableTest, OnlyWriteableObjectsRequestButEveryPendingWriteIsDone) {
  Recorder first, second;
  first.requestWrite();  // before anything is writeable: lost
  passAt(testTime + 1000);
  EXPECT_TRUE(first.writes.empty());

  GuiWriteable::setWriteableAll(true);
  first.requestWrite();
  second.requestWrite();
  GuiWriteable::setWriteableAll(false);  // a write already due is still done
  second.requestWrite();                 // a new request is not
  passAt(testTime + 201);
  EXPECT_EQ(1u, first.writes.size());
  EXPECT_EQ(1u, second.writes.size());
}

TEST_F(GuiWriteableTest, TheFlushWritesWhatIsPendingAtOnce) {
  Recorder pending, idle, rested;
  GuiWriteable::setWriteableAll(true);
  rested.requestWrite();
  // Puts one request past the 200 ms wait and leaves the other at age zero, so the flush has both
  // kinds to write.
  testTime += 300;
  pending.requestWrite();  // just now: the pass would wait
  GuiWriteable::writePending();
  EXPECT_EQ(std::vector<int64_t>{testTime}, pending.writes);
  EXPECT_EQ(std::vector<int64_t>{testTime}, rested.writes);
  EXPECT_TRUE(idle.writes.empty());
  passAt(testTime + 1000);  // nothing is left to write
  GuiWriteable::writePending();
  EXPECT_EQ(1u, pending.writes.size());
  EXPECT_EQ(1u, rested.writes.size());
}

TEST_F(GuiWriteableTest, ObjectsAreRegisteredWhileTheyLiveInTheOrderMade) {
  // Objects made elsewhere may already be registered, so positions count from the size found here.
  const size_t before = getWriteableVector().size();
  auto first = std::make_unique<Recorder>();
  auto second = std::make_unique<Recorder>();
  ASSERT_EQ(before + 2, getWriteableVector().size());
  EXPECT_EQ(first.get(), getWriteableVector()[before]);
  EXPECT_EQ(second.get(), getWriteableVector()[before + 1]);
  // Removal closes the gap and keeps the order: the second object moves from before + 1 to before.
  first.reset();
  ASSERT_EQ(before + 1, getWriteableVector().size());
  EXPECT_EQ(second.get(), getWriteableVector()[before]);
}

TEST(GuiWriteableClock, TheDefaultClockIsMonotonic) {
  GuiWriteable::setClock(nullptr);
  const auto steady = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  // The two clocks are read one after the other, so a second of difference is allowed.
  EXPECT_NEAR(static_cast<double>(steady), static_cast<double>(GuiWriteable::now()), 1000.0);
}

}  // namespace
}  // namespace gui
}  // namespace orv
