/*
 * Checks that one field of a protobuf record can be read and written through its address, and that
 * two records compare by content. In the larger tests a table row becomes an Address and a
 * ValueProto, setMessageField() writes it into a fresh or copied record, and getMessageField()
 * reads a value back out. Both return their error as text, and an empty string means success.
 * createMessageField() does the walk along the address on its own and hands back the field it
 * reached, with its error, type, count and index. Records are mostly compared by their one-line
 * text, so a change anywhere in a record shows up, not just in the addressed field.
 */
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Harness.h"
#include "orv/data/Address.h"
#include "orv/data/proto/FieldOps.h"
#include "orv/data/proto/TestData.pb.h"
#include "orv/data/proto/TypedTyper.h"
#include "support/TextRecord.h"

namespace orv {
namespace data {
namespace {

using google::protobuf::Message;
using proto::test::TestData1;
using proto::test::TestData2;
using proto::test::TestData3;

using orv::test::textRecord;

// The bounds errors below depend on this shape: test1 has two elements, and the first of them has
// two entries in test, so index 2 is the first one out of range in both lists. The second element
// has no test entries, and test_uint starts at 3.
const char* const SAMPLE =
    "test_double: 1 test2 { test1 { test: 1 test: 2 test_string: \"a\" } "
    "test1 { test_string: \"b\" } test_uint: 3 }";

// Every field type, written into a fresh copy of a record and read back by the same address.
TEST(FieldOpsTest, EachFieldTypeRoundTrips) {
  // The type is held by reference, which works because default instances live as long as the
  // program.
  struct Case {
    const Message& type;
    std::string record;   // before the write
    std::string address;  // after the type name and colon
    std::string value;    // written, and read back unchanged
    std::string after;    // the record after the write
  };
  // ValueProto is itself a protobuf record with one slot per field type, so it serves both as the
  // value passed in and as the record under test in the scalar rows.
  const Message& values = ValueProto::default_instance();
  const Message& data3 = TestData3::default_instance();
  // Several numbers are chosen to break if a narrower or signed type were used on the way:
  // -9000000000 does not fit in 32 bits, 18000000000000000000 is above the signed 64-bit maximum,
  // and 4000000000 is above the signed 32-bit maximum. An enum goes in as its number, 1, and
  // prints as its name. A message goes in as text and replaces the whole sub-record: writing the
  // empty text to test2 leaves "test2 { }", with nothing merged from before.
  const std::vector<Case> cases = {
      {values, "", "double_f", "double_f: 1.25", "double_f: 1.25"},
      {values, "", "float_f", "float_f: -2.5", "float_f: -2.5"},
      {values, "", "int64_f", "int64_f: -9000000000", "int64_f: -9000000000"},
      {values, "", "uint64_f", "uint64_f: 18000000000000000000", "uint64_f: 18000000000000000000"},
      {values, "", "int32_f", "int32_f: -7", "int32_f: -7"},
      {values, "", "fixed64_f", "fixed64_f: 64", "fixed64_f: 64"},
      {values, "", "fixed32_f", "fixed32_f: 32", "fixed32_f: 32"},
      {values, "", "bool_f", "bool_f: true", "bool_f: true"},
      {values, "", "string_f", "string_f: \"hello\"", "string_f: \"hello\""},
      {values, "", "bytes_f", "bytes_f: \"\\000\\377\"", "bytes_f: \"\\000\\377\""},
      {values, "", "uint32_f", "uint32_f: 4000000000", "uint32_f: 4000000000"},
      {values, "", "sfixed32_f", "sfixed32_f: -32", "sfixed32_f: -32"},
      {values, "", "sfixed64_f", "sfixed64_f: -64", "sfixed64_f: -64"},
      {values, "", "sint32_f", "sint32_f: -17", "sint32_f: -17"},
      {values, "", "sint64_f", "sint64_f: -18", "sint64_f: -18"},
      {AddressProto::default_instance(), "", "scope", "enum_f: 1", "scope: GLOBAL_SCOPE"},
      {AddressProto::default_instance(), "part { name: \"a\" } part { index: 2 }", "part.1.index",
       "uint32_f: 5", "part { name: \"a\" } part { index: 5 }"},
      {data3, SAMPLE, "test_double", "double_f: -0.125",
       "test_double: -0.125 test2 { test1 { test: 1 test: 2 test_string: \"a\" } "
       "test1 { test_string: \"b\" } test_uint: 3 }"},
      {data3, SAMPLE, "test2.test1.0.test.1", "uint32_f: 9",
       "test_double: 1 test2 { test1 { test: 1 test: 9 test_string: \"a\" } "
       "test1 { test_string: \"b\" } test_uint: 3 }"},
      {data3, SAMPLE, "test2.test1.1.test_string", "string_f: \"c\"",
       "test_double: 1 test2 { test1 { test: 1 test: 2 test_string: \"a\" } "
       "test1 { test_string: \"c\" } test_uint: 3 }"},
      {data3, SAMPLE, "test2.test1.1", "message_f: \"test: 7\\ntest_string: \\\"d\\\"\\n\"",
       "test_double: 1 test2 { test1 { test: 1 test: 2 test_string: \"a\" } "
       "test1 { test: 7 test_string: \"d\" } test_uint: 3 }"},
      {data3, "", "test2", "message_f: \"test_uint: 4\\n\"", "test2 { test_uint: 4 }"},
      {data3, SAMPLE, "test2", "message_f: \"\"", "test_double: 1 test2 { }"},
      {data3, "test_double: 2", "", "message_f: \"test_double: 3\\n\"", "test_double: 3"},
  };
  for (const auto& c : cases) {
    // An empty path after the colon addresses the record itself, as in the last row.
    const Address address(c.type.GetTypeName() + ":" + c.address);
    SCOPED_TRACE(address->ShortDebugString());
    // The default instance can't be changed, so New() makes an empty, mutable record of the same
    // type, which the pointer owns.
    std::unique_ptr<Message> record(c.type.New());
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.record, record.get()));
    const auto written = textRecord<ValueProto>(c.value);

    EXPECT_EQ("", setMessageField(address, record.get(), Value(written)));
    // The whole record is compared, so a write that also disturbed a neighbouring field or element
    // would fail here.
    EXPECT_EQ(c.after, record->ShortDebugString());

    ValueProto read;
    EXPECT_EQ("", getMessageField(address, *record, &read));
    // Comparing the value as text also shows that no slot other than the written one was filled.
    EXPECT_EQ(written.ShortDebugString(), read.ShortDebugString());
  }
}

// Protobuf numbers its field types from 1 to MAX_TYPE without gaps. The list must cover that whole
// range and give null just outside it, at 0 and at MAX_TYPE + 1, instead of reading past its end.
TEST(FieldOpsTest, EveryFieldTypeHasATyper) {
  for (int type = 1; type <= google::protobuf::FieldDescriptor::MAX_TYPE; ++type)
    EXPECT_NE(nullptr, typer::typeList(type)) << type;
  EXPECT_EQ(nullptr, typer::typeList(0));
  EXPECT_EQ(nullptr, typer::typeList(google::protobuf::FieldDescriptor::MAX_TYPE + 1));
}

// The value carries a double, but test_uint is a uint32 field, so the write takes the value's
// empty uint32 slot and stores 0 without an error. SAMPLE already holds 3 there, so a result of 3
// would mean that the double was converted or that nothing was written.
TEST(FieldOpsTest, AValueIsReadFromTheSlotOfTheFieldsType) {
  auto record = textRecord<TestData3>(SAMPLE);
  EXPECT_EQ("", setMessageField(Address("orv.proto.test.TestData3:test2.test_uint"), &record,
                                Value(3.0)));
  EXPECT_EQ(0u, record.test2().test_uint());
}

// Walk errors come back the same from a read and a write, followed by the address and the
// record, and the write changes nothing.
TEST(FieldOpsTest, AddressesThatDoNotResolveGiveTheirError) {
  const auto record = textRecord<TestData3>(SAMPLE);
  // An index error quotes the record that directly holds the repeated field, so the expected text
  // needs test2 for test1, and the first test1 element for its test list.
  const std::string test2 = record.test2().ShortDebugString();
  const std::string first = record.test2().test1(0).ShortDebugString();
  struct Case {
    std::string address;
    std::string error;
  };
  // The rows break the walk in each place it can stop: a name where a repeated field needs an
  // index, an index past the end, a further step below a scalar, an index where a field name is
  // due, and an unknown name. Types 13 and 1 are protobuf's own numbers for uint32 and double.
  const std::vector<Case> cases = {
      {"test2.test1.name", "Repeated has no index "},
      {"test2.test1.2", "Index 2 out of bounds 2: " + test2},
      {"test2.test1.0.test.2", "Index 2 out of bounds 2: " + first},
      {"test2.test1.0.test.0.x", "Non-terminal field had type 13"},
      {"test_double.x", "Non-terminal field had type 1"},
      {"test2.test_uint.x", "Non-terminal field had type 13"},
      {"test2.test1.0.5", "Expected a name at this point"},
      {"0", "Expected a name at this point"},
      {"nope", "Could not find field named nope in class named orv.proto.test.TestData3"},
      {"test2.nope", "Could not find field named nope in class named orv.proto.test.TestData2"},
  };
  for (const auto& c : cases) {
    const Address address("orv.proto.test.TestData3:" + c.address);
    SCOPED_TRACE(c.address);
    // The address and the whole record are appended once, whatever depth the walk reached, so even
    // the nested errors end with the text of the full record.
    const std::string expected =
        c.error + ": " + address->ShortDebugString() + "\nMessage:\n" + record.ShortDebugString();
    EXPECT_EQ(expected, createMessageField(address, record).error);
    ValueProto value;
    EXPECT_EQ(expected, getMessageField(address, record, &value));
    // A failed read must leave the caller's value empty.
    EXPECT_EQ("", value.ShortDebugString());
    auto copy = record;
    // The string would not suit the numeric fields either, but the walk fails first, so the error
    // is the same as for a read.
    EXPECT_EQ(expected, setMessageField(address, &copy, Value(std::string("x"))));
    EXPECT_EQ(record.ShortDebugString(), copy.ShortDebugString());
  }
}

// Here the address resolves and the value is what fails. These errors come back without the
// address and record that walk errors carry.
TEST(FieldOpsTest, ValuesThatCannotBeWrittenLeaveTheRecord) {
  struct Case {
    std::string address;
    std::string value;
    std::string error;
  };
  // In order: no message for a whole record, text that breaks off, a field the sub-record does not
  // have, a negative number for an unsigned field, and a write to a repeated field without an
  // index.
  const std::vector<Case> cases = {
      {"orv.proto.test.TestData3:", "", "The Value contained no message field."},
      {"orv.proto.test.TestData3:", "message_f: \"test_double: {\"", "Couldn't parse message"},
      {"orv.proto.test.TestData3:test2", "message_f: \"bogus: 1\"", "Couldn't parse message"},
      {"orv.proto.test.TestData3:test2.test1.0", "message_f: \"test: -1\"",
       "Couldn't parse message"},
      {"orv.proto.test.TestData3:test2.test1", "string_f: \"x\"",
       "copyFrom failed with no index: orv.proto.test.TestData2"},
  };
  const auto record = textRecord<TestData3>(SAMPLE);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address + " " + c.value);
    auto copy = record;
    EXPECT_EQ(c.error, setMessageField(Address(c.address), &copy, textRecord<ValueProto>(c.value)));
    EXPECT_EQ(record.ShortDebugString(), copy.ShortDebugString());
  }

  AddressProto address;
  address.set_scope(AddressProto::GLOBAL_SCOPE);
  ValueProto seven;
  // The enum slot is a plain number, so 7 can be stored in the value. It is refused when it is
  // looked up in the field's own enum, and the scope set before stays.
  seven.set_enum_f(7);
  EXPECT_EQ("Couldn't find value 7 in enum orv.data.AddressProto.Scope",
            setMessageField(Address("orv.data.AddressProto:scope"), &address, seven));
  EXPECT_EQ(AddressProto::GLOBAL_SCOPE, address.scope());
}

// The walk may end on a repeated field as a whole: that is no error, and the result has the count
// 2 and the index -1. Copying a value out of it is what fails, because no element was chosen.
TEST(FieldOpsTest, AWholeRepeatedFieldHasNoValue) {
  const auto record = textRecord<TestData3>(SAMPLE);
  const Address address("orv.proto.test.TestData3:test2.test1");
  const auto field = createMessageField(address, record);
  EXPECT_EQ("", field.error);
  EXPECT_EQ(MessageField::REPEATED, field.type);
  EXPECT_EQ(2, field.repeatCount);
  EXPECT_EQ(-1, field.index);
  ValueProto value;
  EXPECT_EQ("copyTo failed with no index: orv.proto.test.TestData2",
            getMessageField(address, record, &value));
}

// Reading never creates the sub-records on its path; a write that fails leaves none behind.
TEST(FieldOpsTest, ReadingLeavesTheRecordUntouched) {
  const TestData3 empty;
  ValueProto value;
  // Neither test2 nor its field is set, yet the read succeeds and gives the schema default, 0. The
  // record is const, so nothing can be added on the way.
  EXPECT_EQ("",
            getMessageField(Address("orv.proto.test.TestData3:test2.test_uint"), empty, &value));
  EXPECT_EQ("uint32_f: 0", value.ShortDebugString());
  // Starts the next read from an empty value, so that its text shows what that read set and
  // nothing from the one before.
  value.Clear();
  EXPECT_EQ("", getMessageField(Address("orv.proto.test.TestData3:test2"), empty, &value));
  EXPECT_EQ("message_f: \"\"", value.ShortDebugString());

  TestData3 record;
  // The walk passes through the unset test2 and fails at index 0 of an empty list, so a test2 made
  // on the way would be left behind.
  EXPECT_NE("", setMessageField(Address("orv.proto.test.TestData3:test2.test1.0.test_string"),
                                &record, Value("x")));
  EXPECT_FALSE(record.has_test2());
  // Here the walk succeeds and the text fails to parse, a later point at which a new test2 could
  // be left behind.
  EXPECT_NE("", setMessageField(Address("orv.proto.test.TestData3:test2"), &record,
                                textRecord<ValueProto>("message_f: \"bogus: 1\"")));
  EXPECT_FALSE(record.has_test2());

  // A write that succeeds does create the missing sub-record.
  EXPECT_EQ("", setMessageField(Address("orv.proto.test.TestData3:test2.test_uint"), &record,
                                textRecord<ValueProto>("uint32_f: 2")));
  EXPECT_EQ("test2 { test_uint: 2 }", record.ShortDebugString());
}

TEST(FieldOpsTest, EqualityComparesContentNotPresence) {
  const double one = 1.0;
  // The nearest double above 1.0, larger by 2 to the power -52. A comparison with any tolerance
  // would call the two equal.
  const double nextOne = std::nextafter(one, 2.0);
  const float half = 0.5f;
  const float nextHalf = std::nextafter(half, 1.0f);
  auto data3 = [](const std::string& text) { return textRecord<TestData3>(text); };
  auto value = [](const std::string& text) { return textRecord<ValueProto>(text); };
  ValueProto nan1, nan2, ulpDouble, ulpFloat, d1, f1;
  nan1.set_double_f(std::numeric_limits<double>::quiet_NaN());
  nan2.set_double_f(std::numeric_limits<double>::quiet_NaN());
  d1.set_double_f(one);
  ulpDouble.set_double_f(nextOne);
  f1.set_float_f(half);
  ulpFloat.set_float_f(nextHalf);
  // Both nested records have the same sub-record and differ by one step in test_double, so an
  // equal sub-record must not hide the difference beside it.
  TestData3 ulpNested = data3("test2 { test1 { } }");
  TestData3 nested = ulpNested;
  nested.set_test_double(one);
  ulpNested.set_test_double(nextOne);

  // The records are held by reference, so those made below are named variables that live until the
  // loop is done.
  struct Case {
    std::string name;
    const Message& a;
    const Message& b;
    bool equal;
  };
  const auto empty3 = data3("");
  const auto zero3 = data3("test_double: 0 test2 { test_uint: 0 }");
  const auto emptySub = data3("test2 { }");
  const auto sample = data3(SAMPLE);
  const auto sampleAgain = data3(SAMPLE);
  const auto sampleOther = data3(
      "test_double: 1 test2 { test1 { test: 1 test: 3 test_string: \"a\" } "
      "test1 { test_string: \"b\" } test_uint: 3 }");
  const auto sampleShort =
      data3("test_double: 1 test2 { test1 { test: 1 test: 2 test_string: \"a\" } test_uint: 3 }");
  const auto emptyString = value("string_f: \"\"");
  const auto emptyValue = value("");
  // An unset field equals one set to its default, and an unset sub-record equals an empty one. NaN
  // is unequal even to another NaN, as in ordinary floating-point comparison, and two empty
  // records of different types are unequal too.
  const std::vector<Case> cases = {
      {"same content", sample, sampleAgain, true},
      {"unset and default", empty3, zero3, true},
      {"unset and empty sub-record", empty3, emptySub, true},
      {"unset string and empty string", emptyValue, emptyString, true},
      {"element differs", sample, sampleOther, false},
      {"sizes differ", sample, sampleShort, false},
      {"double one step apart", d1, ulpDouble, false},
      {"float one step apart", f1, ulpFloat, false},
      {"double beside a sub-record one step apart", nested, ulpNested, false},
      {"NaN", nan1, nan2, false},
      {"different types", TestData1::default_instance(), TestData2::default_instance(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.equal, equals(c.a, c.b)) << c.name;
    // Swapping the arguments checks symmetry: a comparison that looked at the fields set in its
    // first record alone would miss a difference in one direction.
    EXPECT_EQ(c.equal, equals(c.b, c.a)) << c.name;
  }
}

}  // namespace
}  // namespace data
}  // namespace orv
