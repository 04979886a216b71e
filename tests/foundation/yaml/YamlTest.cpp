// Records to YAML text and back: the exact text of small records, round trips of every field
// type and of awkward strings, the choice between flow and block style, and a table of texts
// that the reader refuses without any exception escaping.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Harness.h"
#include "orv/data/proto/TestData.pb.h"
#include "orv/data/yaml/ReadLoopPoints.h"
#include "orv/data/yaml/ReadYaml.h"
#include "orv/data/yaml/WriteYaml.h"
#include "orv/util/LoopPoint.pb.h"
#include "orv/util/LoopPointLimits.h"
#include "orv/util/Mode.pb.h"
#include "support/TextRecord.h"

namespace {

namespace pb = google::protobuf;
using orv::test::LogCapture;
using orv::util::LoopPoint;
using orv::util::LoopPointList;

using orv::test::textRecord;

// Equals also compares presence: a field set to its default value differs from one that is not
// set. The round trips depend on this, since an empty string or an empty message has to come back
// as set. Both records must be of the same type.
bool same(const pb::Message& a, const pb::Message& b) {
  return pb::util::MessageDifferencer::Equals(a, b);
}

// A final newline adds no empty entry, so a text with one and a text without give the same lines.
// Only a comparison of the whole text, as in the exact-text tests, tells them apart.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Each case names its type as a string, so one loop can build generated records of different types
// through their descriptors and compare the whole output, down to the missing newline at the end.
TEST(YamlWrite, SmallRecordsGiveTheirExactText) {
  struct Case {
    std::string type;
    std::string record;  // protobuf text
    std::string yaml;
  };
  // The first case shows that an empty record is still written with "value: {}". In the fourth,
  // the colon and space in "Verse: 2" force quotes, which "Intro" does not need, and the list is
  // too long for one line, so it becomes a block while its points stay in flow form.
  const std::vector<Case> cases = {
      {"orv.util.LoopPointList", "", "---\ntype: orv.util.LoopPointList\nvalue: {}"},
      {"orv.util.Mode", "click: DRAW_LOOP_POINTS",
       "---\ntype: orv.util.Mode\nvalue: {click: DRAW_LOOP_POINTS}"},
      // Fields in number order, not in the order they were set or written.
      {"orv.util.LoopPoint", "name: 'Intro' selected: false time: -3",
       "---\ntype: orv.util.LoopPoint\nvalue: {time: -3, selected: false, name: Intro}"},
      {"orv.util.LoopPointList",
       "loop_point { time: 0 selected: true } loop_point { time: 44100 name: 'Verse: 2' }"
       " length: 441000 sample_rate: 44100",
       "---\n"
       "type: orv.util.LoopPointList\n"
       "value:\n"
       "  loop_point:\n"
       "    - {time: 0, selected: true}\n"
       "    - {time: 44100, name: \"Verse: 2\"}\n"
       "  length: 441000\n"
       "  sample_rate: 44100"},
      // Six significant digits; a repeated number field is a sequence.
      {"orv.proto.test.TestData3",
       "test_double: 3.14159265 test2 { test1 { test: 1 test: 22 } test_uint: 7 }",
       "---\ntype: orv.proto.test.TestData3\n"
       "value: {test_double: 3.14159, test2: {test1: [{test: [1, 22]}], test_uint: 7}}"},
  };
  for (const auto& c : cases) {
    // The generated pool knows a type by its full name and gives null for an unknown one. The
    // assertion has to come before GetPrototype, which needs a real descriptor.
    const auto* descriptor = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(c.type);
    ASSERT_NE(descriptor, nullptr) << c.type;
    // The prototype belongs to the factory and must not be changed; New() makes an empty record of
    // the same type that the unique_ptr owns.
    std::unique_ptr<pb::Message> record(
        pb::MessageFactory::generated_factory()->GetPrototype(descriptor)->New());
    // Text format takes fields in whatever order they are given, which lets the LoopPoint case set
    // name before time and still expect time first. Empty text parses to an empty record.
    ASSERT_TRUE(pb::TextFormat::ParseFromString(c.record, record.get()));
    EXPECT_EQ(orv::yaml::write(*record), c.yaml) << c.record;
  }
}

// A loop point written under the flow limit stays on one line; a list too long for one line
// is written as a block whose loop points are each on one line.
TEST(YamlWrite, ShortRecordsAreFlowAndLongOnesBlock) {
  const auto one = textRecord<LoopPointList>("loop_point { time: 1000 name: 'A' } length: 9");
  EXPECT_EQ(linesOf(orv::yaml::write(one)),
            (std::vector<std::string>{"---", "type: orv.util.LoopPointList",
                                      "value: {loop_point: [{time: 1000, name: A}], length: 9}"}));

  // Each of these points is short enough for a line of its own, but twenty of them together are
  // far over the flow limit, so the choice of style is seen to be made separately at each level.
  LoopPointList many;
  for (int i = 0; i < 20; ++i) {
    auto* point = many.add_loop_point();
    point->set_time(i * 100000);
    point->set_name("Segment " + std::to_string(i));
  }
  many.set_sample_rate(48000);
  const auto lines = linesOf(orv::yaml::write(many));
  // Three lines for the marker, the type and "value:", one for "loop_point:", twenty points and
  // one for the sample rate. This is an assertion because the checks below index into the lines.
  ASSERT_EQ(lines.size(), 3u + 1u + 20u + 1u);
  EXPECT_EQ(lines[2], "value:");
  EXPECT_EQ(lines[3], "  loop_point:");
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(lines[4 + i], "    - {time: " + std::to_string(i * 100000) + ", name: Segment " +
                                std::to_string(i) + "}");
  EXPECT_EQ(lines.back(), "  sample_rate: 48000");

  // The limit: a flow form of 79 characters stays flow, one of 80 does not.
  for (const auto& c : std::vector<std::pair<int, bool>>{{71, true}, {72, false}}) {
    LoopPoint point;
    point.set_name(std::string(c.first, 'x'));
    // The braces and "name: " add 8 characters to the name, so 71 gives 79 and 72 gives 80. The
    // "value: " in front is not counted: the line that stays flow is 86 characters long in all.
    const auto flow = "{name: " + std::string(c.first, 'x') + "}";
    ASSERT_EQ(flow.size(), c.second ? 79u : 80u);
    // Only the third line is looked at. In block style it is a bare "value:", with the field on a
    // line below it.
    EXPECT_EQ(linesOf(orv::yaml::write(point))[2],
              c.second ? "value: " + flow : std::string("value:"));
  }

  // A single loop point whose one-line form would pass the limit is a block of its own.
  LoopPointList wide;
  // In flow form this point would be "{notes: " with 90 characters and a brace, 99 in all. As a
  // block inside a list, its first key stands on the same line as the dash.
  wide.add_loop_point()->set_notes(std::string(90, 'n'));
  EXPECT_EQ(linesOf(orv::yaml::write(wide)),
            (std::vector<std::string>{"---", "type: orv.util.LoopPointList", "value:",
                                      "  loop_point:", "    - notes: " + std::string(90, 'n')}));
}

TEST(YamlRoundTrip, AwkwardStringsComeBackUnchanged) {
  // These are strings that YAML would read as something else if they were written bare:
  // indicators, comments, document markers, nulls, booleans, numbers, outer spaces and control
  // characters. The last one is built with its length, as a constructor from a plain literal would
  // stop at the NUL.
  const std::vector<std::string> texts = {"key: value",
                                          "# not a comment",
                                          "a #b",
                                          "\"double\"",
                                          "'single'",
                                          "it's",
                                          "Größe ändern",
                                          "日本語のループ",
                                          "emoji 🎸",
                                          "line\nbreak",
                                          "\ttab",
                                          "  leading",
                                          "trailing  ",
                                          "- dash",
                                          "[bracket",
                                          "{brace}",
                                          "&anchor",
                                          "*alias",
                                          "!tag",
                                          "%percent",
                                          "@at",
                                          "`tick",
                                          "?",
                                          "true",
                                          "null",
                                          "~",
                                          "",
                                          "123",
                                          "0x1F",
                                          "1e5",
                                          "---",
                                          "...",
                                          "a,b",
                                          "back\\slash",
                                          "ctl\x01char",
                                          std::string("nul\0in", 6)};
  for (const auto& text : texts) {
    LoopPointList list;
    auto* point = list.add_loop_point();
    point->set_time(12345);
    point->set_name(text);
    // The same text is tried again at the start and at the end of a longer string, where other
    // quoting rules may apply. For the empty string the notes become "|", which on its own is the
    // YAML sign for a literal block.
    point->set_notes(text + "|" + text);
    const auto yaml = orv::yaml::write(list);
    LoopPointList back;
    // These checks do not stop the test, so one run reports each text that fails, along with the
    // YAML it produced.
    EXPECT_TRUE(orv::yaml::read(yaml, &back)) << yaml;
    EXPECT_TRUE(same(list, back)) << yaml << "\nread back:\n" << back.DebugString();
  }
}

TEST(YamlRoundTrip, DoublesKeepSixSignificantDigits) {
  // Each pair holds the number set and the number expected back. 1234567 has seven digits, so it
  // is rounded to 1.23457e+06 and comes back as 1234570. NaN could not stand in this table,
  // because it is not equal to itself.
  const std::vector<std::pair<double, double>> cases = {
      {44100.0, 44100.0},
      {44100.123456, 44100.1},
      {0.1, 0.1},
      {1234567.0, 1234570.0},
      {-2.5e-9, -2.5e-9},
      {1.0 / 3.0, 0.333333},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()}};
  for (const auto& c : cases) {
    LoopPointList list;
    list.set_sample_rate(c.first);
    LoopPointList back;
    ASSERT_TRUE(orv::yaml::read(orv::yaml::write(list), &back)) << c.first;
    // Exact equality works here because the decimal text and the literal in the table round to the
    // same double.
    EXPECT_EQ(back.sample_rate(), c.second) << orv::yaml::write(list);
  }
}

// A record type with an optional and a repeated field of every field type, built at run time
// so that all of them go through the writer and the reader.
class AllTypes : public testing::Test {
 protected:
  // Describes the schema as a FileDescriptorProto, has the pool build it, then asks the factory
  // for a prototype. The add_ calls return pointers into `file`, which owns the parts and must
  // live until BuildFile has read them.
  void SetUp() override {
    pb::FileDescriptorProto file;
    file.set_name("orv/test/AllTypes.proto");
    file.set_package("orv.test");
    auto* colour = file.add_enum_type();
    colour->set_name("Colour");
    for (const char* name : {"RED", "GREEN", "BLUE"}) {
      auto* value = colour->add_value();
      value->set_name(name);
      // value_size() already counts the value just added, so the numbers run from 0: RED 0, GREEN
      // 1, BLUE 2.
      value->set_number(colour->value_size() - 1);
    }
    auto* inner = file.add_message_type();
    inner->set_name("Inner");
    auto* text = inner->add_field();
    text->set_name("text");
    text->set_number(1);
    text->set_type(pb::FieldDescriptorProto::TYPE_STRING);
    text->set_label(pb::FieldDescriptorProto::LABEL_OPTIONAL);

    auto* all = file.add_message_type();
    all->set_name("AllTypes");
    int number = 0;
    // Walks the type numbers of protobuf itself, so that no type is left out by hand. Groups are
    // skipped, which leaves 17 types with two fields each, 34 fields in all.
    for (int t = 1; t <= pb::FieldDescriptor::MAX_TYPE; ++t) {
      if (t == pb::FieldDescriptor::TYPE_GROUP)
        continue;
      // The descriptor and its proto form number their types alike, which is what makes this cast
      // and the one below valid.
      const auto type = static_cast<pb::FieldDescriptorProto::Type>(t);
      // Gives the schema name of the type, such as "double", so the fields are called one_double
      // and many_double. The record text in the tests relies on these names.
      const std::string name =
          pb::FieldDescriptor::TypeName(static_cast<pb::FieldDescriptor::Type>(t));
      for (auto label :
           {pb::FieldDescriptorProto::LABEL_OPTIONAL, pb::FieldDescriptorProto::LABEL_REPEATED}) {
        auto* field = all->add_field();
        field->set_name((label == pb::FieldDescriptorProto::LABEL_OPTIONAL ? "one_" : "many_") +
                        name);
        // Counted apart from `t`, since each type takes two numbers and the skipped group takes
        // none. Field numbers must be unique within a message, and the writer puts fields out in
        // this order.
        field->set_number(++number);
        field->set_type(type);
        field->set_label(label);
        // Message and enum fields must name their type as well. The leading dot marks a full name,
        // looked up from the root and not relative to AllTypes.
        if (t == pb::FieldDescriptor::TYPE_MESSAGE)
          field->set_type_name(".orv.test.Inner");
        if (t == pb::FieldDescriptor::TYPE_ENUM)
          field->set_type_name(".orv.test.Colour");
      }
    }
    // BuildFile returns null if the schema has an error. A fatal failure in SetUp keeps the test
    // body from running, so no test goes on to use a null prototype_.
    ASSERT_NE(pool_.BuildFile(file), nullptr);
    prototype_ = factory_.GetPrototype(pool_.FindMessageTypeByName("orv.test.AllTypes"));
  }

  // Hands out a new empty record that the caller owns. It relies on the factory and the pool for
  // its type, so it must be destroyed before the fixture is; locals of a test body are.
  std::unique_ptr<pb::Message> make() const {
    return std::unique_ptr<pb::Message>(prototype_->New());
  }

  // The order of these members matters: factory_ is given the address of pool_ and has to be
  // destroyed before it, and C++ destroys members in reverse order. prototype_ points into the
  // factory and is not owned.
  pb::DescriptorPool pool_;
  pb::DynamicMessageFactory factory_{&pool_};
  const pb::Message* prototype_ = nullptr;
};

TEST_F(AllTypes, EveryFieldTypeComesBack) {
  // Integers stand at the ends of their ranges, where a conversion through a narrower or a signed
  // type would show. The floating-point values have at most six significant digits, so the
  // rounding of the writer does not change them. Empty messages and empty strings check that
  // presence and list positions survive.
  const std::string text = R"(
    one_double: -1.25e-07 many_double: [0, 1e+300, -0.5]
    one_float: 3.14159 many_float: [0.25, -1e+30]
    one_int64: -9223372036854775808 many_int64: [9223372036854775807, 0]
    one_uint64: 18446744073709551615 many_uint64: [0, 1]
    one_int32: -2147483648 many_int32: [2147483647, -1]
    one_fixed64: 18446744073709551615 many_fixed64: [5]
    one_fixed32: 4294967295 many_fixed32: [0, 4294967295]
    one_bool: false many_bool: [true, false, true]
    one_string: "a: b # c" many_string: ["", "x", "ü"]
    one_message { } many_message: [{ text: "first" }, { }, { text: "" }]
    one_bytes: "\000\377 bytes" many_bytes: ["", "\001"]
    one_uint32: 4294967295 many_uint32: [3000000000]
    one_enum: BLUE many_enum: [GREEN, RED]
    one_sfixed32: -2147483648 many_sfixed32: [7]
    one_sfixed64: -9223372036854775808 many_sfixed64: [-7]
    one_sint32: -2147483648 many_sint32: [2147483647]
    one_sint64: 9223372036854775807 many_sint64: [-9223372036854775808]
  )";
  auto record = make();
  ASSERT_TRUE(pb::TextFormat::ParseFromString(text, record.get()));
  const auto yaml = orv::yaml::write(*record);
  // The second record comes from the same prototype, because a comparison needs both to share one
  // descriptor.
  auto back = make();
  EXPECT_TRUE(orv::yaml::read(yaml, back.get())) << yaml;
  EXPECT_TRUE(same(*record, *back)) << yaml << "\nread back:\n" << back->DebugString();
}

// Floats have six significant digits as doubles do; bytes are written as base64, and plain
// text in a bytes field is taken as it is.
TEST_F(AllTypes, FloatsAndBytesHaveTheirWrittenForm) {
  // A float of 0.1 printed with nine digits would be 0.100000001; six digits give 0.1 again. The
  // two bytes 00 and FF are 16 bits, which base64 writes as three characters and one "=", "AP8=".
  auto record = make();
  ASSERT_TRUE(pb::TextFormat::ParseFromString(
      "one_float: 0.1 many_float: [2.7182818] one_bytes: '\\000\\377'", record.get()));
  EXPECT_EQ(orv::yaml::write(*record),
            "---\ntype: orv.test.AllTypes\n"
            "value: {one_float: 0.1, many_float: [2.71828], one_bytes: !!binary \"AP8=\"}");
  // The field descriptor belongs to the type and not to this record, so it can be used on `plain`
  // below too.
  const auto* field = record->GetDescriptor()->FindFieldByName("one_bytes");

  const std::string head = "---\ntype: orv.test.AllTypes\nvalue: ";
  auto plain = make();
  // Without the !!binary tag the text is stored byte for byte and not decoded.
  ASSERT_TRUE(orv::yaml::read(head + "{one_bytes: plain text}", plain.get()));
  EXPECT_EQ(plain->GetReflection()->GetString(*plain, field), "plain text");

  LogCapture log;
  // The temporary record lives until the read has returned. Only the result and the log line
  // matter here.
  EXPECT_FALSE(orv::yaml::read(head + "{one_bytes: !!binary \"@@\"}", make().get()));
  EXPECT_EQ(
      log.messages(google::GLOG_ERROR),
      std::vector<std::string>{"Couldn't convert \"@@\" for field orv.test.AllTypes.one_bytes"});
}

// Only base64 is decoded: a white-space-folded or empty value reads, anything else is refused
// with the conversion error and leaves the record as it was.
TEST_F(AllTypes, BinaryValuesMustBeBase64) {
  // Ends with the two spaces of a block entry, so a case appends one field. The literal block
  // among the valid values is indented by four spaces to lie below its key.
  const std::string head = "---\ntype: orv.test.AllTypes\nvalue:\n  ";
  const auto* one = prototype_->GetDescriptor()->FindFieldByName("one_bytes");
  const auto* many = prototype_->GetDescriptor()->FindFieldByName("many_bytes");

  // The escapes in the third value are resolved by YAML first, so the decoder meets a real tab and
  // a real line end between the groups and passes over them. The expected strings are given with
  // their lengths because they begin with a NUL.
  const std::vector<std::pair<std::string, std::string>> valid = {
      {"!!binary \"AP8=\"", std::string("\0\377", 2)},
      {"!!binary \"AAECAw==\"", std::string("\0\1\2\3", 4)},
      {"!!binary \" AAEC\\tAwQF\\r\\nBg== \"", std::string("\0\1\2\3\4\5\6", 7)},
      {"!!binary |\n    AAEC\n    AwQF\n", std::string("\0\1\2\3\4\5", 6)},
      {"!!binary \"\"", ""},
      {"!!binary", ""},
  };
  for (const auto& c : valid) {
    auto record = make();
    ASSERT_TRUE(orv::yaml::read(head + "one_bytes: " + c.first, record.get())) << c.first;
    // GetString returns an empty string for an unset field as well, so this check is what proves
    // that an empty binary value sets the field.
    EXPECT_TRUE(record->GetReflection()->HasField(*record, one)) << c.first;
    EXPECT_EQ(record->GetReflection()->GetString(*record, one), c.second) << c.first;
  }
  auto list = make();
  // Empty entries must keep their places: dropping them would still leave the right bytes in the
  // middle but give a list of one.
  ASSERT_TRUE(orv::yaml::read(
      head + "many_bytes: [!!binary \"\", !!binary \"AQ==\", !!binary \"\"]", list.get()));
  std::vector<std::string> read;
  for (int i = 0; i < list->GetReflection()->FieldSize(*list, many); ++i)
    read.push_back(list->GetReflection()->GetRepeatedString(*list, many, i));
  EXPECT_EQ(read, (std::vector<std::string>{"", "\1", ""}));

  // Each character outside the alphabet, as written inside the quotes and as the scalar holds
  // it, in every position of a valid value.
  const std::vector<std::pair<std::string, std::string>> strangers = {{"@", "@"},
                                                                      {"-", "-"},
                                                                      {"_", "_"},
                                                                      {".", "."},
                                                                      {"=", "="},
                                                                      {"\\x01", "\x01"},
                                                                      {"\\0", std::string(1, '\0')},
                                                                      {"\\x80", "\xc2\x80"},
                                                                      {"\\xd4", "\xc3\x94"},
                                                                      {"\\xff", "\xc3\xbf"},
                                                                      {"é", "é"},
                                                                      {"\\U0001F3B8", "🎸"}};
  // Eight characters, a complete value of six bytes without padding. One more character at any of
  // the 9 positions makes it invalid, even "=", so 12 strangers give 108 texts. Written and held
  // forms differ because a YAML escape names a code point: "\x80" is held as the two bytes C2 80,
  // and the log shows the held form.
  const std::string base64 = "AAECAwQF";
  std::vector<std::pair<std::string, std::string>> refused;  // as written, as held
  for (const auto& stranger : strangers)
    for (std::size_t at = 0; at <= base64.size(); ++at)
      refused.emplace_back(base64.substr(0, at) + stranger.first + base64.substr(at),
                           base64.substr(0, at) + stranger.second + base64.substr(at));
  // Characters that are all in the alphabet but badly arranged: missing padding, too few bits for
  // a byte, padding in the middle, data after padding and padding after a complete group.
  for (const char* broken : {"AAECAwQ", "AAECA", "A===", "====", "AA=A", "AA==AAAA", "AAEC===="})
    refused.emplace_back(broken, broken);
  for (const auto& c : refused) {
    // A repeated field is checked as well because an element added before decoding would remain in
    // the list after a failure.
    for (const std::string field : {"one_bytes", "many_bytes"}) {
      LogCapture log;
      auto record = make();
      const auto value = "!!binary \"" + c.first + "\"";
      const auto text = head + field + ": " + (field == "one_bytes" ? value : "[" + value + "]");
      EXPECT_FALSE(orv::yaml::read(text, record.get())) << text;
      // The record was empty, so a size of zero means that nothing was set. Even an empty element
      // left in many_bytes would count, as its tag and length take bytes.
      EXPECT_EQ(record->ByteSizeLong(), 0u) << text;
      EXPECT_EQ(log.messages(google::GLOG_ERROR),
                std::vector<std::string>{"Couldn't convert \"" + c.second +
                                         "\" for field orv.test.AllTypes." + field})
          << text;
    }
  }

  // Bytes that are not UTF-8 at all never reach the decoder.
  LogCapture log;
  auto record = make();
  // Here the raw bytes are in the text itself, unlike the escaped "\xd4" above, which is plain
  // ASCII until YAML resolves it. The whole text is refused, hence the general error and not the
  // conversion error.
  EXPECT_FALSE(orv::yaml::read(head + "one_bytes: !!binary \"AP8=\xd4\xd4\xd4\"", record.get()));
  EXPECT_EQ(record->ByteSizeLong(), 0u);
  EXPECT_EQ(log.messages(google::GLOG_ERROR), std::vector<std::string>{"Unknown error"});
}

// The record is not cleared: single fields are set again, repeated fields grow.
TEST(YamlRead, ReadsOnTopOfWhatTheRecordHolds) {
  // The YAML is written from a record that leaves sample_rate unset, so the text does not mention
  // it and the 3 in the target must survive. Length goes from 2 to 8, and the point at 5 is added
  // after the one at 1.
  const auto yaml = orv::yaml::write(textRecord<LoopPointList>("loop_point { time: 5 } length: 8"));
  auto record = textRecord<LoopPointList>("loop_point { time: 1 } length: 2 sample_rate: 3");
  ASSERT_TRUE(orv::yaml::read(yaml, &record));
  EXPECT_TRUE(
      same(record, textRecord<LoopPointList>(
                       "loop_point { time: 1 } loop_point { time: 5 } length: 8 sample_rate: 3")));
}

TEST(YamlRead, RefusedTextsFailWithTheirLogLine) {
  const std::string head = "---\ntype: orv.util.LoopPointList\n";
  struct Case {
    std::string text;
    std::string log;  // the one error line expected; empty for none
    bool untouched;   // the record is left as it was
  };
  // The first four texts do not begin with exactly "---", a newline and "type: ", and they are
  // refused without a log line; even a space after the marker is enough. The other rows do begin
  // so. A syntax error in the first document gives "Unknown error", one after the second marker
  // "Unknown error 2". A marker with nothing after it already counts as another document.
  const std::vector<Case> cases = {
      {"type: orv.util.LoopPointList\nvalue: {length: 5}", "", true},
      {"--- \ntype: orv.util.LoopPointList\nvalue: {length: 5}", "", true},
      {"---\n  type: orv.util.LoopPointList\n", "", true},
      {"", "", true},
      {"---\ntype: orv.util.Mode\nvalue: {click: DRAG}",
       "Tried to unserialize orv.util.LoopPointList but found orv.util.Mode", true},
      {"---\ntype: orv.util.LoopPointListX\nvalue: {}",
       "Tried to unserialize orv.util.LoopPointList but found orv.util.LoopPointListX", true},
      {"---\ntype: [orv.util.LoopPointList]\nvalue: {}",
       "Tried to unserialize orv.util.LoopPointList but found a sequence", true},
      {head + "value: {length: 5}\nextra: 1", "Unexpected field extra", true},
      {head + "extra: 1\nvalue: {length: 5}", "Unexpected field extra", true},
      {head + "value: {length: 5}\n---\n" + head + "value: {length: 6}",
       "More than one document in file", true},
      {head + "value: {length: 5}\n---\n", "More than one document in file", true},
      {head + "value: {length: [5}\n", "Unknown error", true},
      {head + "value: {length: 5}\n  bad: indent\n", "Unknown error", true},
      {head + "value: {length: 5}\n---\nvalue: [\n", "Unknown error 2", true},
      {head + "value: {length: abc}",
       "Couldn't convert \"abc\" for field orv.util.LoopPointList.length", true},
      {head + "value: {length: 1.5}",
       "Couldn't convert \"1.5\" for field orv.util.LoopPointList.length", true},
      {head + "value: {length: 99999999999999999999}",
       "Couldn't convert \"99999999999999999999\" for field orv.util.LoopPointList.length", true},
      {head + "value: {sample_rate: fast}",
       "Couldn't convert \"fast\" for field orv.util.LoopPointList.sample_rate", true},
      {head + "value: {length: ~}",
       "Couldn't convert an empty value for field orv.util.LoopPointList.length", true},
      {head + "value: {length: [1, 2]}",
       "Couldn't convert a sequence for field orv.util.LoopPointList.length", true},
      {head + "value: {loop_point: [{selected: maybe}]}",
       "Couldn't convert \"maybe\" for field orv.util.LoopPoint.selected", false},
      {head + "value: {loop_point: 5}",
       "Couldn't read \"5\" as the list orv.util.LoopPointList.loop_point", true},
      {head + "value: {loop_point: [5]}", "Couldn't read \"5\" as a orv.util.LoopPoint", false},
      {head + "value: {[length]: 5}",
       "Couldn't read a key of orv.util.LoopPointList: found a sequence", true},
      {head + "value: 7", "Couldn't read \"7\" as a orv.util.LoopPointList", true},
      // What was read before the bad value stays in the record.
      {head + "value: {length: 5, sample_rate: x}",
       "Couldn't convert \"x\" for field orv.util.LoopPointList.sample_rate", false},
  };
  // Holds something from the start, so that a reader which clears the record before it fails is
  // caught, as well as one that writes to it.
  const auto before = textRecord<LoopPointList>("loop_point { time: 1 name: 'kept' }");
  for (const auto& c : cases) {
    LogCapture log;
    auto record = before;
    // Starts as true, the wrong answer, so a read that throws also fails the next check and cannot
    // pass by leaving the variable alone.
    bool result = true;
    EXPECT_NO_THROW(result = orv::yaml::read(c.text, &record)) << c.text;
    EXPECT_FALSE(result) << c.text;
    const auto errors = log.messages(google::GLOG_ERROR);
    // The streamed text is evaluated only when the check fails, and then there is a first error to
    // show. In the other branch the comparison with a list of one also fails if a second error
    // line is logged.
    if (c.log.empty())
      EXPECT_TRUE(errors.empty()) << c.text << "\nlogged: " << errors.front();
    else
      EXPECT_EQ(errors, std::vector<std::string>{c.log}) << c.text;
    // For rows marked false the record is not compared at all: a point already added or a length
    // already set may remain.
    if (c.untouched) {
      EXPECT_TRUE(same(record, before)) << c.text << "\nrecord: " << record.ShortDebugString();
    }
  }
}

TEST(YamlRead, UnknownNamesAreSkippedAndReadingGoesOn) {
  const std::string head = "---\ntype: orv.util.LoopPointList\n";
  struct Case {
    std::string text;
    std::string log;
    std::string expected;  // protobuf text of the record read
  };
  // A name that is not known, whether of a field or of an enum value, is logged and passed over
  // with its whole nested value, while a bad number fails the read. An empty value counts as an
  // empty record or an empty list, and as an empty point inside a list, although for a number such
  // as length it is refused.
  const std::vector<Case> cases = {
      {head + "value: {bogus: [1, {a: b}], length: 5}", "Couldn't understand field named bogus",
       "length: 5"},
      {head + "value: {loop_point: [{time: 3, colour: red}]}",
       "Couldn't understand field named colour", "loop_point { time: 3 }"},
      {"---\ntype: orv.util.Mode\nvalue: {click: FLY}",
       "Couldn't understand value FLY of field orv.util.Mode.click", ""},
      {head + "value:\n", "", ""},
      {head + "value: {loop_point: ~, length: 4}", "", "length: 4"},
      {head + "value: {loop_point: [{}, ~]}", "", "loop_point {} loop_point {}"},
      {head, "", ""},
      {head + "value: {length: 16, sample_rate: .inf}\n...\n", "", "length: 16 sample_rate: inf"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    // The record must be of the type that the text names, or the read would fail on the type. One
    // row is a Mode, so the text itself decides.
    const bool mode = c.text.find("orv.util.Mode") != std::string::npos;
    // The two branches have unrelated pointer types, so one is cast to the common base for the
    // conditional to compile.
    std::unique_ptr<pb::Message> record(mode ? static_cast<pb::Message*>(new orv::util::Mode)
                                             : new LoopPointList);
    std::unique_ptr<pb::Message> expected(record->New());
    ASSERT_TRUE(pb::TextFormat::ParseFromString(c.expected, expected.get()));
    // Starts as false here, since these reads are expected to succeed and a thrown exception must
    // not look like success.
    bool result = false;
    EXPECT_NO_THROW(result = orv::yaml::read(c.text, record.get())) << c.text;
    EXPECT_TRUE(result) << c.text;
    EXPECT_TRUE(same(*record, *expected)) << c.text << "\nrecord: " << record->ShortDebugString();
    const auto errors = log.messages(google::GLOG_ERROR);
    if (c.log.empty())
      EXPECT_TRUE(errors.empty()) << c.text;
    else
      EXPECT_EQ(errors, std::vector<std::string>{c.log}) << c.text;
  }
}

// Text that no paste of loop points holds, from pasted junk to texts that yaml-cpp's LoadAll
// never returns from: each is refused with the reader's error and leaves the record as it was.
TEST(YamlRead, HostileTextsAreRefused) {
  const std::string head = "---\ntype: orv.util.LoopPointList\n";
  // Stops in the middle of a point, right where the name goes. A case adds the name and then "}]}"
  // to close the point, the list and the record.
  const std::string list = head + "value: {loop_point: [{time: 1, name: ";
  struct Case {
    std::string what;
    std::string text;
    std::string log;  // the one error line
  };
  // The rows show which check comes first. With the same markers, "type: " left empty gives the
  // type error, but bytes that are not UTF-8 further down change it to "Unknown error", so the
  // encoding of the whole text is checked before any document is read. The 10000 brackets that are
  // properly closed are refused too: it is the depth that counts and not the missing ends.
  std::vector<Case> cases = {
      // Tokens after a second document marker that no node takes.
      {"a comma after ---", head + "value: {length: 5}\n--- ,\n", "More than one document in file"},
      {"a brace after ---", head + "value: {length: 5}\n--- }\n", "Unknown error 2"},
      {"a bracket after ---", head + "value: {length: 5}\n---\n]", "Unknown error 2"},
      {"markers and a comma", head + "value: {}\n---\n---\n--- ,,}\n",
       "More than one document in file"},
      {"markers, a comma and bytes not UTF-8", "---\ntype: \n---\n---\n,\xff\xd1}",
       "Unknown error"},
      {"markers, a comma and a brace", "---\ntype: \n---\n---\n,}",
       "Tried to unserialize orv.util.LoopPointList but found an empty value"},
      {"a comma after ...", head + "value: {}\n...\n,", "More than one document in file"},
      // Several documents.
      {"a bare document after ...", head + "value: {}\n...\nvalue: {}\n",
       "More than one document in file"},
      {"a directive after ...", head + "value: {}\n...\n%YAML 1.2\n---\n",
       "More than one document in file"},
      {"a broken second document", head + "value: {}\n---\n{a: [}\n", "Unknown error 2"},
      // Deep nesting.
      {"10000 [", head + "value: " + std::string(10000, '['), "Unknown error"},
      {"10000 {", head + "value: " + std::string(10000, '{'), "Unknown error"},
      {"10000 [ closed", head + "value: " + std::string(10000, '[') + std::string(10000, ']'),
       "Unknown error"},
      // Size.
      {"a 1 MiB scalar", list + std::string(1 << 20, 'x') + "}]}", "Unknown error"},
  };
  // However many documents follow the first, one error line is expected, not one for each.
  std::string many = head + "value: {}\n";
  for (int i = 0; i < 1000; ++i)
    many += "---\n" + head + "value: {length: " + std::to_string(i) + "}\n";
  cases.push_back({"1001 documents", many, "More than one document in file"});
  // Each of these breaks UTF-8 in its own way; "\xe2\x82", for example, lacks the third byte that
  // its first one announces. Twelve sequences in two places give 24 cases.
  for (const char* bytes :
       {"\xff", "\xfe", "\x80", "\xbf", "\xc3(", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80",
        "\xed\xbf\xbf", "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80", "\xe2\x82"}) {
    cases.push_back({"not UTF-8 inside", list + "a" + bytes + "b}]}", "Unknown error"});
    // Here the YAML is already complete when the bad bytes come, so a check that looked only at
    // the values read would miss them.
    cases.push_back({"not UTF-8 at the end", list + "a}]}" + bytes, "Unknown error"});
  }

  const auto before = textRecord<LoopPointList>("loop_point { time: 1 name: 'kept' }");
  for (const auto& c : cases) {
    LogCapture log;
    auto record = before;
    bool result = true;
    EXPECT_NO_THROW(result = orv::yaml::read(c.text, &record)) << c.what;
    EXPECT_FALSE(result) << c.what;
    // Exactly one line is expected, so an error reported twice fails as well.
    EXPECT_EQ(log.messages(google::GLOG_ERROR), std::vector<std::string>{c.log}) << c.what;
    EXPECT_TRUE(same(record, before)) << c.what << "\nrecord: " << record.ShortDebugString();
  }
}

// Text up to 1 MiB is read, and the first document's YAML forms all read as before: anchors
// and aliases, a key given twice, explicit tags, block style with comments, and the end marker.
TEST(YamlRead, ValidFormsStillRead) {
  const std::string head = "---\ntype: orv.util.LoopPointList\n";
  const std::string open = head + "value: {loop_point: [{name: ";
  const std::string close = "}]}";
  // Sized so that the text before it, the name and the closing brackets come to exactly 1048576
  // bytes, the longest text that is read.
  const auto longest = std::string((1 << 20) - open.size() - close.size(), 'x');
  struct Case {
    std::string text;
    std::string expected;  // protobuf text of the record read
  };
  // An alias repeats a whole point, or a number for a field of another type. Of two equal keys the
  // later one wins, so length is 2. A literal block keeps its line ends, and a comment after the
  // end marker does not count as another document.
  const std::vector<Case> cases = {
      {open + "\"日本語 🎸\"" + close, "loop_point { name: '日本語 🎸' }"},
      {head + "value: {loop_point: [&p {time: 5, name: a}, *p], length: &n 9, sample_rate: *n}",
       "loop_point { time: 5 name: 'a' } loop_point { time: 5 name: 'a' } length: 9 sample_rate: "
       "9"},
      {head + "value: &v\n  length: 4\n", "length: 4"},
      {head + "value: {length: 1, length: 2}", "length: 2"},
      {head + "value: {loop_point: [{name: !!str 12, time: !!int 3}]}",
       "loop_point { time: 3 name: '12' }"},
      {head + "value:  # the list\n  loop_point:\n    - time: 7  # first\n      notes: |\n"
              "        two\n        lines\n    - {}\n  length: 8\n...\n# done\n",
       "loop_point { time: 7 notes: 'two\\nlines\\n' } loop_point {} length: 8"},
  };
  for (const auto& c : cases) {
    LoopPointList record;
    EXPECT_TRUE(orv::yaml::read(c.text, &record)) << c.text.substr(0, 200);
    EXPECT_TRUE(same(record, textRecord<LoopPointList>(c.expected)))
        << c.text.substr(0, 200) << "\nrecord: " << record.ShortDebugString().substr(0, 200);
  }

  LoopPointList record;
  // The limit includes its last byte: this text is exactly 1 MiB and reads in full, while the one
  // below has a single "x" more and is refused.
  ASSERT_TRUE(orv::yaml::read(open + longest + close, &record));
  ASSERT_EQ(record.loop_point_size(), 1);
  EXPECT_EQ(record.loop_point(0).name(), longest);
  // Created after the successful read, so it holds only what the refused one logs.
  LogCapture log;
  EXPECT_FALSE(orv::yaml::read(open + longest + "x" + close, &record));
  EXPECT_EQ(log.messages(google::GLOG_ERROR), std::vector<std::string>{"Unknown error"});
}

}  // namespace

namespace {

// A pasted loop-point list of `points` points, `named` of them with a name.
std::string loopPointText(int points) {
  // Builds the text through the writer, so it is valid YAML by construction and a refusal can only
  // be about its size. Each point takes one line.
  LoopPointList list;
  list.set_length(1000000000);
  list.set_sample_rate(44100);
  for (int i = 0; i < points; ++i) {
    LoopPoint* point = list.add_loop_point();
    point->set_time(i * 1000);
    point->set_name("Verse " + std::to_string(i));
  }
  return orv::yaml::write(list);
}

// Hostile pastes are refused with one clear line and a few lines at most, whatever their size
// and however many unknown names they hold; a list of the size a track's loop points have reads.
TEST(YamlRead, PastedLoopPointsAreReadWithinTheirLimits) {
  const std::string head = "---\ntype: orv.util.LoopPointList\nvalue:\n";
  // 175,000 keys make over 2 MB of text, so this is refused for its size before a single name is
  // reported. That is why its first error is the general one.
  std::string unknown = head;
  for (int i = 0; i < 175000; ++i)
    unknown += "  k" + std::to_string(i) + ": 1\n";
  // The known field comes first and the unknown ones follow. The list must still read, with length
  // 5, but 50 unknown names must not give 50 log lines.
  std::string fewUnknown = head + "  length: 5\n";
  for (int i = 0; i < 50; ++i)
    fewUnknown += "  k" + std::to_string(i) + ": 1\n";
  std::string unknownEnums = head;  // a list has no enumeration: unknown names all the same
  for (int i = 0; i < 150; ++i)
    unknownEnums += "  loop_point_" + std::to_string(i) + ": {time: 1}\n";
  // A point takes at most 42 bytes here, so 20000 of them stay below 840,000, well under the 1 MiB
  // that read() itself takes. The refusal comes from the lower limit for pasted loop points.
  std::string big = loopPointText(20000);
  std::string justOver = head + "  length: 5\n  loop_point: [{name: \"";
  // The filler is the limit less what is already there and less 2, and the three closing
  // characters bring the text to one byte over the limit. The newline below makes it two. The
  // unsigned subtraction needs a limit larger than the start of the text.
  justOver += std::string(orv::yaml::LOOP_POINT_LIMITS.bytes - justOver.size() - 2, 'x') + "\"}]";
  justOver += "\n";

  const struct {
    const char* what;
    // A reference, so that the large texts are not copied into the table; the strings above must
    // outlive it.
    const std::string& text;
    bool reads;
    const char* firstError;
  } cases[] = {
      {"a valid list far longer than loop points are", big, false, "Unknown error"},
      {"175,000 unknown keys", unknown, false, "Unknown error"},
      {"just over the limit", justOver, false, "Unknown error"},
      {"150 unknown keys in a small text", unknownEnums, false,
       "Couldn't understand field named loop_point_0"},
      {"50 unknown keys", fewUnknown, true, "Couldn't understand field named k0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    LoopPointList list;
    EXPECT_EQ(orv::yaml::readLoopPoints(c.text, &list), c.reads);
    const auto errors = log.messages(google::GLOG_ERROR);
    // Stops this test before front() is called on an empty list.
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), c.firstError);
    // The bound is the same for each row, from 50 unknown names to 175,000: the length of the log
    // must not grow with the paste.
    EXPECT_LE(log.lines().size(), 14u);
    if (!c.reads)
      continue;
    // Reached only by the row that reads, whose known field has to arrive despite the unknown
    // names after it.
    EXPECT_EQ(list.length(), 5);
  }

  // What a track's loop points take reads in full, and only the first line decides what the
  // Edit menu offers.
  LoopPointList list;
  const std::string hundreds = loopPointText(300);
  // States what the next read depends on: if the limit were lowered below the size of 300 points,
  // this line would say so instead of an unexplained refusal.
  ASSERT_LT(hundreds.size(), orv::yaml::LOOP_POINT_LIMITS.bytes);
  EXPECT_TRUE(orv::yaml::readLoopPoints(hundreds, &list));
  EXPECT_EQ(list.loop_point_size(), 300);
  // The size plays no part in this test: the same text was refused by readLoopPoints above and
  // still looks like loop points.
  EXPECT_TRUE(orv::yaml::looksLikeLoopPoints(big));
  EXPECT_TRUE(orv::yaml::looksLikeLoopPoints(head));
  // A carriage return at the end of the type line is accepted, as in text with Windows line ends.
  // The name must match as a whole, so both the longer LoopPointListX and the shorter LoopPoint
  // below are turned down.
  EXPECT_TRUE(orv::yaml::looksLikeLoopPoints("---\ntype: orv.util.LoopPointList\r\nvalue: {}"));
  EXPECT_FALSE(orv::yaml::looksLikeLoopPoints("---\ntype: orv.util.LoopPointListX\n"));
  EXPECT_FALSE(orv::yaml::looksLikeLoopPoints("---\ntype: orv.util.LoopPoint\n"));
  EXPECT_FALSE(orv::yaml::looksLikeLoopPoints("type: orv.util.LoopPointList\n"));
  EXPECT_FALSE(orv::yaml::looksLikeLoopPoints(""));
}

// A pasted name comes in no longer than a name may be; the rest of the point, its notes
// included, as it was pasted.
TEST(YamlRead, PastedNamesAreCutToTheLongestName) {
  const int n = orv::util::MAX_LOOP_POINT_NAME_LENGTH;
  const std::string euro = "\xE2\x82\xAC";
  // Has n + 3 characters, which is 3n + 9 bytes. The expected 3n bytes show that the limit counts
  // characters, not bytes, and that the cut falls between characters; a cut at n bytes would keep
  // a third of them.
  std::string longEuros;
  for (int i = 0; i < n + 3; ++i)
    longEuros += euro;
  const struct {
    const char* what;
    std::string name;
    std::size_t bytes;  // of the name read
  } cases[] = {
      {"a short name", "Bridge", 6},
      {"a name at the limit", std::string(n, 'x'), static_cast<std::size_t>(n)},
      {"thirty thousand characters", std::string(30000, 'x'), static_cast<std::size_t>(n)},
      {"three-byte characters", longEuros, static_cast<std::size_t>(3 * n)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LoopPointList pasted;
    pasted.set_length(100);
    auto* point = pasted.add_loop_point();
    point->set_time(7);
    point->set_name(c.name);
    point->set_notes("notes");
    const std::string text = orv::yaml::write(pasted);
    // Even the name of thirty thousand characters must fit the byte limit, or the text would be
    // refused whole and the cutting never tried.
    ASSERT_LT(text.size(), orv::yaml::LOOP_POINT_LIMITS.bytes);
    LoopPointList list;
    ASSERT_TRUE(orv::yaml::readLoopPoints(text, &list));
    ASSERT_EQ(list.loop_point_size(), 1);
    // The result must be the start of the original name, not just a string of the right length.
    // For "Bridge", 6 bytes are the whole name.
    EXPECT_EQ(list.loop_point(0).name(), c.name.substr(0, c.bytes));
    EXPECT_EQ(list.loop_point(0).time(), 7);
    EXPECT_EQ(list.loop_point(0).notes(), "notes");
  }
}

}  // namespace
