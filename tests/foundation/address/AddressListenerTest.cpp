/*
 * Exercises a listener that is tied by a text address to one field of a stored record, both
 * receiving that field and writing it. A listener gets its record from a file broadcast or from
 * initialiseLate(), and until then it can neither deliver nor write. Writes show in the store at
 * once, while listeners hear of them when the updater runs, so the tests call update() before they
 * look at what was delivered. The program-wide record stays the same for every track, and the
 * per-track one is swapped as the current file changes.
 */
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Harness.h"
#include "orv/app/Directories.h"
#include "orv/data/AddressListener.h"
#include "orv/data/Data.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataListener.h"
#include "orv/data/DataMap.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/Global.h"
#include "orv/data/Proto.h"
#include "orv/data/UndoStack.h"
#include "orv/data/proto/TestData.pb.h"
#include "orv/util/MessageMaker.h"
#include "orv/util/Subscription.h"
#include "orv/util/file/VirtualFile.h"
#include "support/store/FreshStore.h"

namespace orv {
namespace data {
namespace {

using proto::test::TestData1;
using proto::test::TestData3;

// Keeps the text of every value delivered to it.
class Recorder : public AddressListener {
 public:
  explicit Recorder(const std::string& address) : AddressListener(Address(address)) {}
  void operator()(const Value& value) override {
    // Held here and in values(), which returns a copy, so a reader never sees the vector while it
    // is being appended to.
    const std::lock_guard<std::mutex> lock(mutex_);
    values_.push_back(value->ShortDebugString());
  }

  std::vector<std::string> values() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> values_;
  // Declared last, so it is constructed after the mutex and the vector and destroyed before them,
  // and a delivery through it finds both alive.
  util::Subscription<AddressListener> subscription_{this};
};

// A track in the user's music folder.
util::file::VirtualFile track(const std::string& name) {
  // The name is the last path element, so different names mean different files and, for a record
  // of file scope, different records.
  util::file::VirtualFile file;
  file.set_type(util::file::VirtualFile::MUSIC);
  file.add_path("address");
  file.add_path(name);
  return file;
}

// A fresh store with the program-wide test record (its start value already delivered) and a
// per-track record type, in a clean application directory, with the undo stack enabled.
class AddressListenerTest : public testing::Test {
 protected:
  // The types are registered before their data is asked for. The start value is written as not
  // undoable and flushed with update(), so a test begins with nothing waiting and an empty undo
  // stack.
  void SetUp() override {
    orv::test::freshStore();
    getDC()->registrar()->registerInstance(TestData3::default_instance(), false,
                                           AddressProto::GLOBAL_SCOPE);
    getDC()->registrar()->registerInstance(TestData1::default_instance(), false,
                                           AddressProto::FILE_SCOPE);
    data_ = getDC()->map()->getData(TestData3::default_instance().GetTypeName(), global());
    ASSERT_NE(nullptr, data_);
    TestData3 start;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
        "test_double: 1 test2 { test1 { test: 4 test_string: \"a\" } test_uint: 3 }", &start));
    setProto(start, data_, NOT_UNDOABLE);
    getDC()->updater()->update();
    getDC()->undoStack()->enable();
  }

  void TearDown() override { deleteDC(); }

  TestData3 stored() const { return getProto<TestData3>(data_); }
  // Not a plain query: it runs the updater, which delivers what is pending, and reports whether
  // there was anything. A second call with no write in between returns false.
  static bool changesWaiting() { return getDC()->updater()->update(); }
  static bool canUndo() { return getDC()->undoStack()->canUndo(); }

  Data* data_ = nullptr;
};

TEST_F(AddressListenerTest, DeliversTheFieldOnBindingAndOnEachChange) {
  // The type name stands before the colon and the field path after it; the 0 picks the first entry
  // of the repeated field test1.
  Recorder name("orv.proto.test.TestData3:test2.test1.0.test_string");
  Recorder missing("orv.proto.test.TestData3:test2.nope");
  EXPECT_TRUE(name.values().empty());
  {
    test::LogCapture log;
    fileBroadcaster().broadcast(track("a"));
    // Two listeners bind but only the one whose field does not exist logs an error. It still
    // receives a value, an empty one.
    EXPECT_EQ(1u, log.messages(google::GLOG_ERROR).size());
  }
  EXPECT_EQ(data_, name.untyped().getData());
  EXPECT_EQ(std::vector<std::string>{"string_f: \"a\""}, name.values());
  EXPECT_EQ(std::vector<std::string>{""}, missing.values());

  fileBroadcaster().broadcast(track("b"));  // a program-wide record stays bound: nothing delivered
  auto changed = stored();
  // Neither listener addresses test_double, yet both hear again: a delivery follows any change to
  // the record, without a check that the addressed field itself differs.
  changed.set_test_double(2);
  setProto(changed, data_, NOT_UNDOABLE);
  EXPECT_TRUE(changesWaiting());
  EXPECT_EQ((std::vector<std::string>{"string_f: \"a\"", "string_f: \"a\""}), name.values());
  EXPECT_EQ((std::vector<std::string>{"", ""}), missing.values());
}

TEST_F(AddressListenerTest, FollowsTheCurrentTracksRecord) {
  for (const std::string name : {"a", "b"}) {
    TestData1 value;
    value.set_test_string(name);
    setProto(value, track(name), NOT_UNDOABLE);
  }
  // Created after both records are written, so what it hears comes from the broadcasts; update()
  // is not called in this test.
  Recorder listener("orv.proto.test.TestData1:test_string");
  std::vector<std::string> expected;
  for (const std::string name : {"a", "b", "b", "a"}) {
    SCOPED_TRACE(name);
    fileBroadcaster().broadcast(track(name));
    // Repeating the current track delivers nothing. The broadcasts a, b, b, a leave the values a,
    // b, a.
    if (expected.empty() || expected.back() != "string_f: \"" + name + "\"")
      expected.push_back("string_f: \"" + name + "\"");
    EXPECT_EQ(expected, listener.values());
    EXPECT_EQ(getData<TestData1>(track(name)), listener.untyped().getData());
  }
}

TEST_F(AddressListenerTest, ARecordOfAnotherTypeIsNotDelivered) {
  Recorder listener("orv.proto.test.TestData3:test_double");
  AddressListener::UntypedListener untyped("orv.proto.test.TestData3", &listener);
  test::LogCapture log;
  // Called directly with a message of the wrong type, which the type name given at construction
  // exposes before anything reaches the listener.
  untyped(proto::test::TestData2());
  EXPECT_TRUE(listener.values().empty());
  EXPECT_TRUE(log.contains(google::GLOG_ERROR,
                           "Bad update orv.proto.test.TestData2, orv.proto.test.TestData3"));
}

TEST_F(AddressListenerTest, WritesTheAddressedField) {
  Recorder listener("orv.proto.test.TestData3:test2.test1.0.test_string");
  // Binds the listener without a file broadcast, which setValue() needs in order to find the
  // record.
  listener.initialiseLate();
  for (const auto undoable : {NOT_UNDOABLE, UNDOABLE}) {
    const std::string name = undoable == UNDOABLE ? "undoable" : "not undoable";
    EXPECT_TRUE(listener.setValue(Value(name), undoable));
    EXPECT_EQ(name, stored().test2().test1(0).test_string());
  }
  EXPECT_TRUE(changesWaiting());
  // Both writes come before the single update(), so only the newest delivered value is checked,
  // not how many there were.
  EXPECT_EQ("string_f: \"undoable\"", listener.values().back());
}

TEST_F(AddressListenerTest, OnlyAnUndoableWriteLeavesAnUndoStep) {
  Recorder listener("orv.proto.test.TestData3:test_double");
  listener.initialiseLate();
  EXPECT_TRUE(listener.setValue(Value(2.0), NOT_UNDOABLE));
  EXPECT_FALSE(canUndo());
  // Delivered before the second write, so that undoing must return to 2, the value of the first
  // write, and not to the start value 1.
  EXPECT_TRUE(changesWaiting());
  EXPECT_TRUE(listener.setValue(Value(3.0), UNDOABLE));
  EXPECT_TRUE(changesWaiting());
  EXPECT_EQ(3.0, stored().test_double());
  // One undo step takes back the undoable write, and only it.
  ASSERT_TRUE(canUndo());
  // True means undo. The value goes from 3 back to 2 and the stack is then empty, which shows that
  // the first write left no step.
  getDC()->undoStack()->undoOrRedo(true);
  EXPECT_EQ(2.0, stored().test_double());
  EXPECT_FALSE(canUndo());
}

// A write that fails is logged, changes nothing, reports no change and leaves no undo step.
TEST_F(AddressListenerTest, AFailedWriteChangesNothing) {
  const std::string before = stored().ShortDebugString();
  ValueProto badText;
  badText.set_string_f("x");
  // The brace is never closed, so this cannot be parsed as a message; noMessage below leaves the
  // slot unset to reach the other error.
  badText.set_message_f("nonsense {");
  ValueProto noMessage;
  noMessage.set_string_f("x");
  struct Case {
    std::string address;
    // A reference, so the two values above must outlive the table.
    const ValueProto& value;
    std::string error;  // how the logged line begins
  };
  // In order: an index past the single entry of test1, a step into a plain number, a repeated
  // field without an index, then a submessage and the whole record given text that does not parse,
  // and last the whole record given no message.
  const std::vector<Case> cases = {
      {"orv.proto.test.TestData3:test2.test1.1.test_string", badText, "Index 1 out of bounds 1: "},
      {"orv.proto.test.TestData3:test_double.x", badText, "Non-terminal field had type 1"},
      {"orv.proto.test.TestData3:test2.test1", badText, "copyFrom failed with no index: "},
      {"orv.proto.test.TestData3:test2", badText, "Couldn't parse message"},
      {"orv.proto.test.TestData3:", badText, "Couldn't parse message"},
      {"orv.proto.test.TestData3:", noMessage, "The Value contained no message field."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address + " " + c.value.ShortDebugString());
    Recorder listener(c.address);
    listener.initialiseLate();
    // Starts after construction and binding, because an address with nothing after its colon
    // already logs an error when it is parsed.
    test::LogCapture log;
    EXPECT_FALSE(listener.setValue(Value(c.value), UNDOABLE));
    EXPECT_EQ(before, stored().ShortDebugString());
    EXPECT_FALSE(canUndo());
    EXPECT_FALSE(changesWaiting());
    bool found = false;
    // Compares only the beginning of each line, as rfind from position 0 can match nowhere else,
    // and accepts other errors beside the expected one.
    for (const auto& line : log.messages(google::GLOG_ERROR))
      found = found || line.rfind(c.error, 0) == 0;
    EXPECT_TRUE(found);
  }
}

TEST_F(AddressListenerTest, AnUnboundListenerWritesNothing) {
  // Neither a broadcast nor initialiseLate() follows, so there is no record to write to, and the
  // attempt costs exactly one logged error.
  Recorder listener("orv.proto.test.TestData3:test_double");
  test::LogCapture log;
  EXPECT_FALSE(listener.setValue(Value(5.0), UNDOABLE));
  EXPECT_EQ(1.0, stored().test_double());
  EXPECT_FALSE(canUndo());
  EXPECT_EQ(1u, log.messages(google::GLOG_ERROR).size());
}

}  // namespace
}  // namespace data
}  // namespace orv
