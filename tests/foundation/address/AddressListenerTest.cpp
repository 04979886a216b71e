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
#include "orv/data/DataMap.h"
#include "orv/data/Global.h"
#include "orv/data/Proto.h"
#include "orv/data/proto/TestData.pb.h"
#include "orv/util/MessageMaker.h"

namespace orv {
namespace data {
namespace {

using proto::test::TestData3;

// Keeps the text of every value delivered to it.
class Recorder : public AddressListener {
 public:
  explicit Recorder(const std::string& address) : AddressListener(Address(address)) {}
  ~Recorder() override { stopListening(); }

  void operator()(const Value& value) override {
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
};

// A record that counts the undo steps and change reports its openers make.
class CountingData : public Data {
 public:
  explicit CountingData(const google::protobuf::Message& value) : Data(false) {
    message_.reset(value.New());
    message_->CopyFrom(value);
  }

  bool fileReadSuccess() const override { return true; }
  std::string toString() const override { return getTypeName(); }
  juce::File getFile() const override { return {}; }
  const std::string& key() const override { return key_; }
  bool pushOnUndoStack(const google::protobuf::Message&) override {
    ++undoSteps;
    return true;
  }
  void updateUndoMenus() override {}
  void reportChange() override { ++changes; }
  bool writeToFile() override { return false; }
  void update() override {}

  int undoSteps = 0;
  int changes = 0;

 private:
  const std::string key_ = "counting";
};

// A fresh store with the program-wide test record in a clean application directory.
class AddressListenerTest : public testing::Test {
 protected:
  void SetUp() override {
    deleteDC();
    app::getAppDirectory().deleteRecursively();
    getDC()->registrar()->registerInstance(TestData3::default_instance(), false,
                                           AddressProto::GLOBAL_SCOPE);
    data_ = getDC()->map()->getData(TestData3::default_instance().GetTypeName(), global());
    ASSERT_NE(nullptr, data_);
    TestData3 start;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
        "test_double: 1 test2 { test1 { test: 4 test_string: \"a\" } test_uint: 3 }", &start));
    setProto(start, data_, NOT_UNDOABLE);
  }

  void TearDown() override { deleteDC(); }

  TestData3 stored() const { return getProto<TestData3>(data_); }

  Data* data_ = nullptr;
};

TEST_F(AddressListenerTest, DeliversTheFieldOnBindingAndOnEachChange) {
  Recorder name("orv.proto.test.TestData3:test2.test1.0.test_string");
  Recorder missing("orv.proto.test.TestData3:test2.nope");
  EXPECT_TRUE(name.values().empty());
  {
    test::LogCapture log;
    name.bind(data_);
    missing.bind(data_);
    EXPECT_EQ(1u, log.messages(google::GLOG_ERROR).size());
  }
  EXPECT_EQ(std::vector<std::string>{"string_f: \"a\""}, name.values());
  EXPECT_EQ(std::vector<std::string>{""}, missing.values());

  name.bind(data_);  // already bound: nothing delivered
  auto changed = stored();
  changed.set_test_double(2);
  setProto(changed, data_, NOT_UNDOABLE);
  data_->update();
  EXPECT_EQ((std::vector<std::string>{"string_f: \"a\"", "string_f: \"a\""}), name.values());
  EXPECT_EQ((std::vector<std::string>{"", ""}), missing.values());
}

TEST_F(AddressListenerTest, ARecordOfAnotherTypeIsNotDelivered) {
  Recorder listener("orv.proto.test.TestData3:test_double");
  AddressListener::UntypedListener untyped("orv.proto.test.TestData3", &listener);
  test::LogCapture log;
  untyped(proto::test::TestData2());
  EXPECT_TRUE(listener.values().empty());
  EXPECT_TRUE(log.contains(google::GLOG_ERROR,
                           "Bad update orv.proto.test.TestData2, orv.proto.test.TestData3"));
}

TEST_F(AddressListenerTest, WritesTheAddressedField) {
  Recorder listener("orv.proto.test.TestData3:test2.test1.0.test_string");
  listener.bind(data_);
  for (const auto undoable : {NOT_UNDOABLE, UNDOABLE}) {
    const std::string name = undoable == UNDOABLE ? "undoable" : "not undoable";
    EXPECT_TRUE(listener.setValue(Value(name), undoable));
    EXPECT_EQ(name, stored().test2().test1(0).test_string());
  }
  data_->update();
  EXPECT_EQ("string_f: \"undoable\"", listener.values().back());
}

TEST_F(AddressListenerTest, OnlyAnUndoableWriteLeavesAnUndoStep) {
  CountingData data(stored());
  Recorder listener("orv.proto.test.TestData3:test_double");
  listener.bind(&data);
  EXPECT_TRUE(listener.setValue(Value(2.0), NOT_UNDOABLE));
  EXPECT_EQ(0, data.undoSteps);
  EXPECT_EQ(1, data.changes);
  EXPECT_TRUE(listener.setValue(Value(3.0), UNDOABLE));
  EXPECT_EQ(1, data.undoSteps);
  EXPECT_EQ(2, data.changes);
  EXPECT_EQ(3.0, getProto<TestData3>(&data).test_double());
}

// A write that fails is logged, changes nothing, reports no change and leaves no undo step.
TEST_F(AddressListenerTest, AFailedWriteChangesNothing) {
  CountingData data(stored());
  const std::string before = getProto<TestData3>(&data).ShortDebugString();
  ValueProto badText;
  badText.set_string_f("x");
  badText.set_message_f("nonsense {");
  ValueProto noMessage;
  noMessage.set_string_f("x");
  struct Case {
    std::string address;
    const ValueProto& value;
    std::string error;  // how the logged line begins
  };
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
    listener.bind(&data);
    test::LogCapture log;
    EXPECT_FALSE(listener.setValue(Value(c.value), UNDOABLE));
    EXPECT_EQ(before, getProto<TestData3>(&data).ShortDebugString());
    EXPECT_EQ(0, data.undoSteps);
    EXPECT_EQ(0, data.changes);
    bool found = false;
    for (const auto& line : log.messages(google::GLOG_ERROR))
      found = found || line.rfind(c.error, 0) == 0;
    EXPECT_TRUE(found);
  }
}

TEST_F(AddressListenerTest, AnUnboundListenerWritesNothing) {
  Recorder listener("orv.proto.test.TestData3:test_double");
  test::LogCapture log;
  EXPECT_FALSE(listener.setValue(Value(5.0), UNDOABLE));
  EXPECT_EQ(1.0, stored().test_double());
  EXPECT_EQ(1u, log.messages(google::GLOG_ERROR).size());
}

}  // namespace
}  // namespace data
}  // namespace orv
