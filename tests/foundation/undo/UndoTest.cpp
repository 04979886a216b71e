/*
 * Drives the undo stack through the data store and checks the stored values, the "cant_undo" and
 * "cant_redo" properties and the logged errors. setA() and setB() write records, util::undo() and
 * util::redo() move back and forth, and the fixture's model receives the properties. The stack
 * records nothing until enable() is called, so tests store their starting values first. Most of
 * the behaviour stands in a table of scenarios, replayed step by step on a new store. The last
 * test puts a worker thread against the update thread to show that their locks don't block each
 * other.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "orv/data/UndoStack.h"
#include "orv/program/JuceModel.h"
#include "orv/util/Undo.h"
#include "orv/util/thread/MessageLock.h"
#include "support/store/FreshStore.h"
#include "support/store/StoreTest.h"

namespace orv {
namespace test {
namespace store {
namespace {

// Counts every property it is asked to set.
class CountingModel : public program::JuceModel {
 public:
  // Counts and then passes the value on, so that getProperty() still returns what was set.
  bool setProperty(const std::string& name, bool value) override {
    ++calls;
    return JuceModel::setProperty(name, value);
  }
  std::atomic<int> calls{0};
};

class UndoTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The model is a member of the fixture and is only lent to the program. TearDown() withdraws
    // it after the base class has finished, so it is still in place while the store is taken down
    // and no pointer to it remains afterwards.
    program::setModel(&model_);
  }
  void TearDown() override {
    StoreTest::TearDown();
    program::setModel(nullptr);
  }

  // Looked up at each call and not stored, because the scenarios start a new store several times
  // within one test.
  static data::UndoStack* stack() { return data::getDC()->undoStack(); }

  CountingModel model_;
};

// A: a per-track record, B: a program-wide one. Values are single numbers.
unsigned valueOfA() { return data::getProto<TestData1>(track("a")).test(0); }
unsigned valueOfB() { return data::getProto<TestData2>(data::global()).test_uint(); }

void setA(unsigned v, data::Undoable u) { data::setProto(value(v), track("a"), u); }
void setB(unsigned v, data::Undoable u) {
  TestData2 b;
  b.set_test_uint(v);
  // Passes no address, unlike setA(); valueOfB() reads the record back through data::global().
  data::setProto(b, u);
}

enum Op { SET_A, SET_B, UNDO, REDO, START_GROUP, STOP_GROUP };

// What a step does: an operation, with the value that SET_A and SET_B store.
struct Action {
  // Deliberately not explicit, so that the tables can write a bare UNDO or START_GROUP where a
  // Step expects an Action.
  Action(Op op, unsigned value = 0) : op(op), value(value) {}
  Op op;
  unsigned value;
};
Action changeA(unsigned value) { return {SET_A, value}; }
Action changeB(unsigned value) { return {SET_B, value}; }

// The values of the records A and B.
struct Values {
  unsigned a, b;
};
Values values(unsigned a, unsigned b) { return {a, b}; }

// What the Edit menu offers.
enum Offers { NOTHING, UNDO_ONLY, REDO_ONLY, UNDO_AND_REDO };

// A step, the records' values and the menu after it, and the error it logs, if any.
struct Step {
  // Turns the offer into the two negated menu properties: UNDO_ONLY gives cantUndo false and
  // cantRedo true, and NOTHING sets both.
  Step(Action action, Values after, Offers offers, const char* error = nullptr)
      : op(action.op),
        value(action.value),
        a(after.a),
        b(after.b),
        cantUndo(offers == NOTHING || offers == REDO_ONLY),
        cantRedo(offers == NOTHING || offers == UNDO_ONLY),
        error(error) {}

  Op op;
  unsigned value;  // for SET_A and SET_B
  unsigned a, b;   // the records' values after the step
  bool cantUndo, cantRedo;
  // Null means that the step must log no error at all.
  const char* error;
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

TEST_F(UndoTest, StepsRestoreValuesAndDriveTheMenuProperties) {
  // Each row gives the state after its step. In the group with two records, A takes 1 and 2, B
  // takes 1, then A takes 3 and 4. That makes three entries, so the undos lead from (4, 1) to (2,
  // 1), (2, 0) and (0, 0).
  const Scenario scenarios[] = {
      {"two changes, two undos, two redos",
       {{changeA(1), values(1, 0), UNDO_ONLY},
        {changeB(1), values(1, 1), UNDO_ONLY},
        {UNDO, values(1, 0), UNDO_AND_REDO},
        {UNDO, values(0, 0), REDO_ONLY},
        {REDO, values(1, 0), UNDO_AND_REDO},
        {REDO, values(1, 1), UNDO_ONLY},
        {REDO, values(1, 1), UNDO_ONLY, "Tried to redo when nothing was redoable"}}},
      {"a change after an undo drops the redo",
       {{changeA(1), values(1, 0), UNDO_ONLY},
        {changeA(2), values(2, 0), UNDO_ONLY},
        {UNDO, values(1, 0), UNDO_AND_REDO},
        {changeB(5), values(1, 5), UNDO_ONLY},
        {REDO, values(1, 5), UNDO_ONLY, "Tried to redo when nothing was redoable"},
        {UNDO, values(1, 0), UNDO_AND_REDO},
        {UNDO, values(0, 0), REDO_ONLY},
        {UNDO, values(0, 0), REDO_ONLY, "Tried to undo when nothing was undoable"}}},
      {"a group merges the changes of one record until stopped",
       {{START_GROUP, values(0, 0), NOTHING},
        {changeA(1), values(1, 0), UNDO_ONLY},
        {changeA(2), values(2, 0), UNDO_ONLY},
        {changeA(3), values(3, 0), UNDO_ONLY},
        {STOP_GROUP, values(3, 0), UNDO_ONLY},
        {changeA(4), values(4, 0), UNDO_ONLY},
        {UNDO, values(3, 0), UNDO_AND_REDO},
        {UNDO, values(0, 0), REDO_ONLY},
        {REDO, values(3, 0), UNDO_AND_REDO}}},
      {"another record changed inside a group starts a new entry",
       {{START_GROUP, values(0, 0), NOTHING},
        {changeA(1), values(1, 0), UNDO_ONLY},
        {changeA(2), values(2, 0), UNDO_ONLY},
        {changeB(1), values(2, 1), UNDO_ONLY},
        {changeA(3), values(3, 1), UNDO_ONLY},
        {changeA(4), values(4, 1), UNDO_ONLY},
        {UNDO, values(2, 1), UNDO_AND_REDO},
        {UNDO, values(2, 0), UNDO_AND_REDO},
        {UNDO, values(0, 0), REDO_ONLY}}},
      {"the first change in a group never merges into the step before it",
       {{changeA(1), values(1, 0), UNDO_ONLY},
        {START_GROUP, values(1, 0), UNDO_ONLY},
        {changeA(2), values(2, 0), UNDO_ONLY},
        {changeA(3), values(3, 0), UNDO_ONLY},
        {STOP_GROUP, values(3, 0), UNDO_ONLY},
        {START_GROUP, values(3, 0), UNDO_ONLY},
        {changeA(4), values(4, 0), UNDO_ONLY},
        {STOP_GROUP, values(4, 0), UNDO_ONLY},
        {UNDO, values(3, 0), UNDO_AND_REDO},
        {UNDO, values(1, 0), UNDO_AND_REDO},
        {UNDO, values(0, 0), REDO_ONLY}}},
      {"a change in a group after an undo and a redo starts a new step",
       {{START_GROUP, values(0, 0), NOTHING},
        {changeA(1), values(1, 0), UNDO_ONLY},
        {UNDO, values(0, 0), REDO_ONLY},
        {REDO, values(1, 0), UNDO_ONLY},
        {changeA(2), values(2, 0), UNDO_ONLY},
        {UNDO, values(1, 0), UNDO_AND_REDO},
        {UNDO, values(0, 0), REDO_ONLY}}},
      {"a change in a group right after an undo does not merge",
       {{START_GROUP, values(0, 0), NOTHING},
        {changeA(1), values(1, 0), UNDO_ONLY},
        {changeB(1), values(1, 1), UNDO_ONLY},
        {UNDO, values(1, 0), UNDO_AND_REDO},
        {changeA(2), values(2, 0), UNDO_ONLY},
        {UNDO, values(1, 0), UNDO_AND_REDO},
        {UNDO, values(0, 0), REDO_ONLY}}},
  };

  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    orv::test::freshStore();
    registerTypes();
    // The starting zeros are stored as not undoable and before enable(), so the first undo finds
    // only the scenario's own changes and leads back to 0.
    setA(0, data::NOT_UNDOABLE);
    setB(0, data::NOT_UNDOABLE);
    stack()->enable();

    for (size_t i = 0; i < scenario.steps.size(); ++i) {
      const Step& step = scenario.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      // A capture for each step ties an error to the step that caused it.
      LogCapture log;
      switch (step.op) {
        case SET_A: setA(step.value, data::UNDOABLE); break;
        case SET_B: setB(step.value, data::UNDOABLE); break;
        case UNDO: util::undo(); break;
        case REDO: util::redo(); break;
        case START_GROUP: stack()->startGroup(); break;
        case STOP_GROUP: stack()->stopGroup(); break;
      }
      EXPECT_EQ(valueOfA(), step.a);
      EXPECT_EQ(valueOfB(), step.b);
      // No messages are pumped before these checks, so the values and both properties have to be
      // up to date when the call returns.
      EXPECT_EQ(model_.getProperty("cant_undo"), step.cantUndo);
      EXPECT_EQ(model_.getProperty("cant_redo"), step.cantRedo);
      if (step.error)
        EXPECT_EQ(log.messages(google::GLOG_ERROR), std::vector<std::string>{step.error});
      else
        EXPECT_TRUE(log.messages(google::GLOG_ERROR).empty());
    }
  }
}

TEST_F(UndoTest, NothingIsRecordedBeforeTheStackIsEnabled) {
  setA(0, data::NOT_UNDOABLE);
  setA(1, data::UNDOABLE);
  setA(2, data::UNDOABLE);
  // Until it is enabled the stack must not touch the menu either: not one property has been set.
  EXPECT_EQ(model_.calls, 0);
  EXPECT_FALSE(stack()->canUndo());

  // Before enable(), undo does nothing even when asked directly.
  stack()->undoOrRedo(true);
  EXPECT_EQ(valueOfA(), 2u);

  stack()->enable();
  // Both properties are set by enabling alone, before any change is made.
  EXPECT_TRUE(model_.getProperty("cant_undo"));
  EXPECT_TRUE(model_.getProperty("cant_redo"));
  LogCapture log;
  util::undo();
  EXPECT_TRUE(log.contains(google::GLOG_ERROR, "Tried to undo when nothing was undoable"));
  // The changes made before enabling can't be undone later, so the value stays at 2.
  EXPECT_EQ(valueOfA(), 2u);
}

TEST_F(UndoTest, ClearLeavesNothingToUndoOrRedo) {
  stack()->enable();
  setA(1, data::UNDOABLE);
  setA(2, data::UNDOABLE);
  // After this undo the value is 1 and there is something both to undo and to redo, so clear() has
  // to empty both directions.
  util::undo();
  stack()->clear();
  EXPECT_TRUE(model_.getProperty("cant_undo"));
  EXPECT_TRUE(model_.getProperty("cant_redo"));
  EXPECT_FALSE(stack()->canUndo());
  EXPECT_FALSE(stack()->canRedo());
  // Clearing forgets the steps but leaves the stored value alone.
  EXPECT_EQ(valueOfA(), 1u);
}

TEST_F(UndoTest, RecordsOfTheEmptyFileNeverReachTheStack) {
  stack()->enable();
  data::setProto(value(3), data::noData(), data::UNDOABLE);
  EXPECT_FALSE(stack()->canUndo());
}

// Sets every property under the message-manager lock, as the components' property table does
// when it enables and disables components.
class LockingModel : public program::JuceModel {
 public:
  bool setProperty(const std::string& name, bool value) override {
    // Makes the calling thread wait for the message-manager lock. If the caller held a lock that
    // delivery needs at that moment, the two threads would wait for each other, which is what the
    // next test provokes.
    const util::thread::MessageLock lock;
    return JuceModel::setProperty(name, value);
  }
};

// A worker thread making undoable changes while the update thread, under the message-manager
// lock, delivers them (and so waits for the record's lock).
TEST_F(UndoTest, UndoableChangesFromAWorkerDoNotDeadlockWithDelivery) {
  LockingModel model;
  program::setModel(&model);
  stack()->enable();
  data::Data* record = data::getData<TestData1>(track("a"));
  Recorder recorder(record);
  startUpdateThread();

  // A deadlock also stops the message thread (the update thread holds its lock), so the
  // watchdog has a thread of its own.
  juce::WaitableEvent finished;
  std::thread watchdog([&finished] {
    if (!finished.wait(30000)) {
      std::fprintf(stderr, "Deadlock: undoable changes from a worker thread never finished\n");
      // Flushed by hand because _Exit() need not write out buffers. It also skips destructors and
      // exit handlers, which could hang on the very locks that are stuck.
      std::fflush(stderr);
      std::_Exit(1);
    }
  });
  std::atomic<bool> done{false};
  juce::Thread::launch([&done, &finished] {
    for (unsigned i = 1; i <= 300; ++i) {
      setA(i, data::UNDOABLE);
      // Odd values are taken back at once and even ones stay. The last, 300, is even, so it is the
      // value the recorder has to see in the end.
      if (i % 2)
        util::undo();  // also from the worker, so that "cant_redo" keeps changing
    }
    done = true;
    finished.signal();
  });
  // The test's own thread must keep handling messages while the worker waits for the
  // message-manager lock. The limit is twice the watchdog's 30 seconds, so a deadlock ends through
  // the watchdog and its message.
  EXPECT_TRUE(pumpUntil([&done] { return done.load(); }, 60000));
  // Signalled again in case the wait above gave up, since join() would otherwise sit until the
  // watchdog's time ran out.
  finished.signal();
  watchdog.join();
  // Delivery happens on the update thread and can lag behind the worker, so the final value is
  // waited for, not read at once.
  EXPECT_TRUE(pumpUntil([&] { return recorder.lastIs(value(300)); }));
  stopThreads();
  // The local model is about to go out of scope. It is replaced only after the threads have
  // stopped, so none of them can still be using it.
  program::setModel(&model_);
}

}  // namespace
}  // namespace store
}  // namespace test
}  // namespace orv
