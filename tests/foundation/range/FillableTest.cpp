// Fillable driven by a subclass that answers from a script, on the calling thread and on real
// filler threads.

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Harness.h"
#include "ShowRanges.h"
#include "orv/util/range/Fillable.h"
#include "support/CaseSteps.h"

namespace orv {
namespace util {
namespace {

using R = Range<SampleTime>;
using V = R::Vector;

// Answers each doFillNextBlock with the next scripted count, or with the whole block (at most
// `blockSize`) once the script is used up.
class ScriptedFillable : public Fillable {
 public:
  // Seeds the base's fields directly, holding `lock_`, so a case can start from ranges and a
  // position that no earlier fill produced. The ranges go in exactly as given: touching ones stay
  // separate, which the failure test relies on.
  explicit ScriptedFillable(SampleTime length, V filled = {}, SampleTime position = 0,
                            SampleTime alignment = 1) {
    const juce::ScopedLock sl(lock_);
    alignment_ = alignment;
    length_ = length;
    filled_ = std::move(filled);
    position_ = position;
  }

  // One entry is used up by each doFillNextBlock. An entry is returned unclipped, so it may be
  // zero, negative or larger than the block.
  std::deque<SampleTime> script;
  SampleTime blockSize = 10000;
  std::vector<R> asked;
  int filledCalls = 0;
  // What isFull() said from inside onFilled; true shows that the last block was already recorded
  // when the callback ran.
  bool fullWhenFilledCalled = false;

 protected:
  SampleTime doFillNextBlock(const R& block) override {
    // Recorded before the answer is chosen, so a read that then fails still counts as asked.
    asked.push_back(block);
    if (script.empty())
      return std::min(block.size(), blockSize);
    const SampleTime n = script.front();
    script.pop_front();
    return n;
  }

  void onFilled() override {
    ++filledCalls;
    fullWhenFilledCalled = isFull();
  }
};

// A track of `length` with the ranges `filled` and the position `position`; the block that the
// fill asks for, the subclass's answer, what the fill returns, and the ranges and position
// after it.
struct FillCase : orv::test::CaseSteps<FillCase> {
  // Starts a case; the chained steps set the remaining fields. Fields left out keep their
  // defaults, such as an alignment of 1.
  static FillCase at(const char* what, SampleTime length, V filled, SampleTime position) {
    FillCase c;
    c.what = what;
    c.length = length;
    c.filled = std::move(filled);
    c.position = position;
    return c;
  }
  FillCase aligned(SampleTime alignment) const {
    return with([&](FillCase& c) { c.alignment = alignment; });
  }
  FillCase asks(R asked) const {
    return with([&](FillCase& c) { c.block = asked; });
  }
  FillCase answers(SampleTime count) const {
    return with([&](FillCase& c) { c.answer = count; });
  }
  FillCase returns(SampleTime count) const {
    return with([&](FillCase& c) { c.result = count; });
  }
  FillCase leaves(V after, SampleTime positionAfter) const {
    return with([&](FillCase& c) {
      c.filledAfter = after;
      c.positionAfter = positionAfter;
    });
  }

  const char* what = "";
  SampleTime length = 0;
  V filled;
  SampleTime position = 0;
  SampleTime alignment = 1;
  SampleTime answer = 0;
  R block;
  SampleTime result = 0;
  V filledAfter;
  SampleTime positionAfter = 0;
};

// Where the position lands depends on where the block began. From a filled range it advances by
// the amount: 10 + 50 gives 60, though the block ended at 200. Past the end it wraps: 980 + 100 in
// 1000 gives 80, while exactly 1000 stays 1000. Inside a gap the read first steps back to a
// multiple of the alignment (150 to 128 with 64), and the position then follows the block's end,
// even when that lies before the old position: 190 steps back to 128, and 30 samples leave it at
// 158.
TEST(FillableTest, fillsTheNextBlockFromThePosition) {
  using Case = FillCase;
  const Case cases[] = {
      Case::at("after the filled start", 1000, {{0, 100}}, 0)
          .asks({100, 1000})
          .answers(50)
          .returns(50)
          .leaves({{0, 150}}, 50),
      Case::at("wraps to the gap at 0", 1000, {{500, 1000}}, 800)
          .asks({0, 500})
          .answers(100)
          .returns(100)
          .leaves({{0, 100}, {500, 1000}}, 900),
      Case::at("position moves by the amount from where it stood", 1000, {{900, 1000}}, 980)
          .asks({0, 900})
          .answers(100)
          .returns(100)
          .leaves({{0, 100}, {900, 1000}}, 80),
      Case::at("a subclass that claims more than the block", 1000, {}, 950)
          .asks({950, 1000})
          .answers(400)
          .returns(50)
          .leaves({{950, 1000}}, 1000),
      Case::at("inside a gap: back to the multiple of the alignment", 1000, {}, 150)
          .aligned(64)
          .asks({128, 1000})
          .answers(100)
          .returns(100)
          .leaves({{128, 228}}, 228),
      Case::at("back no further than the gap's start", 1000, {{0, 140}, {600, 700}}, 150)
          .aligned(64)
          .asks({140, 600})
          .answers(100)
          .returns(100)
          .leaves({{0, 240}, {600, 700}}, 240),
      Case::at("on a multiple, or at a gap's start, it stays", 1000, {{0, 100}}, 100)
          .aligned(64)
          .asks({100, 1000})
          .answers(50)
          .returns(50)
          .leaves({{0, 150}}, 150),
      Case::at("from a filled range, the gap after it", 1000, {{0, 150}}, 10)
          .aligned(64)
          .asks({150, 1000})
          .answers(50)
          .returns(50)
          .leaves({{0, 200}}, 60),
      Case::at("an answer shorter than the step back", 1000, {}, 190)
          .aligned(64)
          .asks({128, 1000})
          .answers(30)
          .returns(30)
          .leaves({{128, 158}}, 158),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedFillable f(c.length, c.filled, c.position, c.alignment);
    // A single answer is enough, because each case makes one fill.
    f.script = {c.answer};
    EXPECT_EQ(f.fillNextBlock(), c.result);
    // Must stop the test on failure, since the next line indexes the first entry.
    ASSERT_EQ(f.asked.size(), 1u);
    EXPECT_EQ(f.asked[0], c.block);
    EXPECT_EQ(show(f.filled()), show(c.filledAfter));
    EXPECT_EQ(f.position(), c.positionAfter);
    // No case in the table completes its track, so the callback must stay silent.
    EXPECT_EQ(f.filledCalls, 0);
  }
}

TEST(FillableTest, fillsToTheEndOnceAndStartsOverAfterReset) {
  // With no samples to fill, the track counts as full from the start and the subclass is not
  // asked.
  ScriptedFillable empty(0);
  EXPECT_TRUE(empty.isFull());
  EXPECT_EQ(empty.fillNextBlock(), 0);
  EXPECT_TRUE(empty.asked.empty());

  ScriptedFillable f(25000, {}, 12000);
  EXPECT_FALSE(f.isFull());
  SampleTime total = 0;
  // Zero ends the loop both when the track is full and when a read fails, so the total is checked
  // afterwards. The blocks are 10000 and 3000 up to the end, then 10000 and 2000 from 0 up to the
  // starting point, 25000 in all.
  while (SampleTime n = f.fillNextBlock())
    total += n;
  EXPECT_EQ(total, 25000);
  EXPECT_EQ(show(f.asked), show({{12000, 25000}, {22000, 25000}, {0, 12000}, {10000, 12000}}));
  EXPECT_EQ(show(f.filled()), show({{0, 25000}}));
  EXPECT_TRUE(f.isFull());
  EXPECT_EQ(f.filledCalls, 1);
  EXPECT_TRUE(f.fullWhenFilledCalled);

  // A fill of a full track returns before reaching the subclass, so the count of blocks asked for
  // must not grow.
  const size_t asked = f.asked.size();
  EXPECT_EQ(f.fillNextBlock(), 0);
  EXPECT_EQ(f.asked.size(), asked);

  f.reset();
  EXPECT_FALSE(f.isFull());
  EXPECT_TRUE(f.filled().empty());
  EXPECT_EQ(f.position(), 0);
  EXPECT_EQ(f.length(), 25000);
  while (f.fillNextBlock() > 0) {
  }
  // The count runs on across the reset: one call for each completed fill.
  EXPECT_EQ(f.filledCalls, 2);
}

TEST(FillableTest, failuresAreLoggedAndChangeNothing) {
  struct Case {
    const char* message;
    V filled;
    SampleTime answer;
    bool asks;
  } cases[] = {
      {"Couldn't fill range", {{0, 100}}, 0, true},
      {"Couldn't fill range", {{0, 100}}, -7, true},
      // Touching ranges that cover everything although the first does not reach the end.
      {"Getting an empty range", {{0, 500}, {500, 1000}}, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    test::LogCapture log;
    ScriptedFillable f(1000, c.filled, 40);
    // In the last case this answer is never taken, because the fill gives up before asking.
    f.script = {c.answer};
    EXPECT_EQ(f.fillNextBlock(), 0);
    EXPECT_EQ(f.asked.size(), c.asks ? 1u : 0u);
    EXPECT_EQ(show(f.filled()), show(c.filled));
    EXPECT_EQ(f.position(), 40);
    // Compares the whole list, so a second error or a differently worded one fails too.
    EXPECT_EQ(log.messages(google::GLOG_ERROR), std::vector<std::string>{c.message});
  }
}

// A range running past the length is checked in two parts: [900, 1100) of 1000 needs [900, 1000)
// and [0, 100). An empty range counts as filled even in a gap, a negative begin does not count,
// and a full track accepts a range longer than itself.
TEST(FillableTest, hasFilledWrapsAtTheLength) {
  struct Case {
    V filled;
    R r;
    bool expected;
  } cases[] = {
      {{{0, 100}, {900, 1000}}, {900, 1100}, true},
      {{{900, 1000}}, {900, 1100}, false},
      {{{0, 100}}, {900, 1100}, false},
      {{{0, 100}, {900, 1000}}, {900, 1101}, false},
      {{{0, 100}, {900, 1000}}, {1900, 2050}, true},  // a whole length later
      {{{0, 100}, {900, 1000}}, {50, 100}, true},
      {{{0, 100}, {900, 1000}}, {50, 101}, false},
      {{{0, 100}, {900, 1000}}, {500, 500}, true},
      {{{0, 100}, {900, 1000}}, {-10, 50}, false},
      {{{0, 1000}}, {123, 4567}, true},  // full
  };
  for (const Case& c : cases) {
    ScriptedFillable f(1000, c.filled);
    EXPECT_EQ(f.hasFilled(c.r), c.expected) << show(c.filled) << " has " << c.r;
  }
}

// Blocks inside doFillNextBlock until told to go on, so that a test can look at the buffer
// while a block is being read.
class SlowFillable : public Fillable {
 public:
  explicit SlowFillable(SampleTime length) {
    const juce::ScopedLock sl(lock_);
    length_ = length;
  }

  // Both events are manual-reset: once signalled they stay so until reset() is called, however
  // many waits have passed.
  juce::WaitableEvent reading{true};
  juce::WaitableEvent goOn{true};  // once signalled, every read goes straight through
  std::atomic<int> inside{0};
  std::atomic<int> mostInside{0};
  std::vector<R> asked;  // written only inside doFillNextBlock, which never runs twice at once

 protected:
  SampleTime doFillNextBlock(const R& block) override {
    // Counts this call too, so a second reader inside at the same moment would see 2.
    const int now = ++inside;
    mostInside = std::max(mostInside.load(), now);
    asked.push_back(block);
    // Signalled only after the block is recorded, so a test that wakes here finds the reader
    // already inside and about to wait.
    reading.signal();
    // Waits without a time limit; a thread filling this object can be joined only after `goOn` is
    // signalled.
    goOn.wait();
    --inside;
    return std::min<SampleTime>(block.size(), 100);
  }
};

// A fillNextBlock on its own thread, stopped inside its read until finish().
class ReadInProgress {
 public:
  // Returns once the read has begun, or after ten seconds without one, which started() then
  // reports as false.
  explicit ReadInProgress(SlowFillable* f)
      : f_(f), thread_([this] { result_ = f_->fillNextBlock(); }) {
    started_ = f_->reading.wait(10000);
  }
  // Needed when an ASSERT leaves the test early: destroying a thread that is still joinable would
  // terminate the program.
  ~ReadInProgress() { finish(); }

  bool started() const { return started_; }

  // May be called again, as the destructor does after a test's own call; the join is then skipped
  // and the same result returned. Reading `result_` after the join keeps it clear of the thread's
  // write.
  SampleTime finish() {
    f_->goOn.signal();
    if (thread_.joinable())
      thread_.join();
    return result_;
  }

 private:
  SlowFillable* f_;
  SampleTime result_ = -1;
  bool started_ = false;
  // Declared last so that the other members are initialized before the thread starts; otherwise
  // the -1 could overwrite a result already stored.
  std::thread thread_;
};

TEST(FillableTest, otherThreadsAreServedWhileABlockIsRead) {
  // Declared before the reader, so it is destroyed after the reader's destructor has joined the
  // thread.
  SlowFillable f(1000);
  ReadInProgress read(&f);
  ASSERT_TRUE(read.started());

  // The lock is free: the audio thread's question is answered at once.
  const bool free = f.lock().tryEnter();
  EXPECT_TRUE(free) << "the lock is held while a block is read";
  if (free) {
    // Only a successful tryEnter may be paired with exit.
    f.lock().exit();
    EXPECT_FALSE(f.hasFilled({0, 100}));
    EXPECT_FALSE(f.isFull());
  }

  EXPECT_EQ(read.finish(), 100);
  EXPECT_TRUE(f.hasFilled({0, 100}));
  EXPECT_EQ(f.position(), 100);
}

TEST(FillableTest, changesMadeDuringARead) {
  {
    SCOPED_TRACE("a reset drops the block");
    SlowFillable f(1000);
    ReadInProgress read(&f);
    ASSERT_TRUE(read.started());
    f.reset();
    // The subclass still answers 100, but the fill reports 0 because its block was not recorded.
    EXPECT_EQ(read.finish(), 0);
    EXPECT_TRUE(f.filled().empty());
    EXPECT_EQ(f.position(), 0);
  }
  {
    SCOPED_TRACE("a moved position stays where it was put");
    SlowFillable f(1000);
    ReadInProgress read(&f);
    ASSERT_TRUE(read.started());
    // The block being read began at 0 and is still recorded there; only the usual advance of the
    // position is left out.
    f.setPosition(600);
    EXPECT_EQ(read.finish(), 100);
    EXPECT_EQ(show(f.filled()), show({{0, 100}}));
    EXPECT_EQ(f.position(), 600);
  }
}

TEST(FillableTest, twoFillersReadOneBlockAtATime) {
  SlowFillable f(1000);
  ReadInProgress first(&f);
  ASSERT_TRUE(first.started());
  // Clears the first reader's signal, which would otherwise satisfy the wait below at once.
  f.reading.reset();
  std::thread second([&] { f.fillNextBlock(); });
  // The second filler must not start reading while the first one is.
  EXPECT_FALSE(f.reading.wait(100));
  // `goOn` stays signalled from here, so the second filler's read passes straight through and its
  // join can return.
  first.finish();
  second.join();

  EXPECT_EQ(f.mostInside.load(), 1);
  // The second block begins at 100, so it was chosen only after the first one's samples were
  // recorded.
  EXPECT_EQ(show(f.asked), show({{0, 1000}, {100, 1000}}));
  EXPECT_EQ(show(f.filled()), show({{0, 200}}));
}

}  // namespace
}  // namespace util
}  // namespace orv
