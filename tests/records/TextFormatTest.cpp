// The text form of records: printing order, presence, enum aliases, escapes and 64-bit
// values, and a full round trip of one populated record of every type in the schemas.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "orv/app/AppSettings.pb.h"
#include "orv/audio/util/Gain.pb.h"
#include "orv/data/proto/Value.pb.h"
#include "orv/util/LoopPoint.pb.h"
#include "orv/util/file/VirtualFile.pb.h"

namespace {

namespace pb = google::protobuf;

// Uses the default multi-line form, in which each scalar field takes one line ending in a newline.
// The expected strings below depend on that.
std::string print(const pb::Message& message) {
  std::string text;
  EXPECT_TRUE(pb::TextFormat::PrintToString(message, &text));
  return text;
}

// Parses into a fresh record of the type the caller names. A failed parse is recorded with its
// text, but a record is still returned, so the caller's later checks run and may fail too.
template <typename Record>
Record parse(const std::string& text) {
  Record record;
  EXPECT_TRUE(pb::TextFormat::ParseFromString(text, &record)) << text;
  return record;
}

// The setters run in a different order from the expected output: prefader_levels is set first and
// printed last. This shows that the order comes from the field numbers and not from the calls.
TEST(TextFormat, PrintsSetFieldsByAscendingNumber) {
  orv::audio::Gain gain;
  gain.set_prefader_levels(true);
  gain.set_gain(-6.5);
  gain.set_dim_level(0.25);
  gain.set_dim(true);
  gain.set_mute(true);
  gain.set_level(0.5);
  EXPECT_EQ(print(gain),
            "level: 0.5\nmute: true\ndim: true\ndim_level: 0.25\ngain: -6.5\n"
            "prefader_levels: true\n");
}

TEST(TextFormat, PrintsExactlyTheFieldsThatAreSet) {
  orv::audio::Gain gain;
  EXPECT_EQ(print(gain), "");
  EXPECT_DOUBLE_EQ(gain.level(), 1.0);  // an absent field reads its schema default

  // The getter returns the default 1.0, and storing it back marks the field as present. Presence,
  // not the value, decides what is printed. A whole number prints without a decimal point, hence
  // "level: 1".
  gain.set_level(gain.level());  // set to its default value: still printed
  EXPECT_EQ(print(gain), "level: 1\n");

  const auto parsed = parse<orv::audio::Gain>("mute: true\n");
  // Presence and value are separate: level was not in the text, so has_level() is false, yet
  // reading it still gives the default.
  EXPECT_FALSE(parsed.has_level());
  EXPECT_DOUBLE_EQ(parsed.level(), 1.0);
  EXPECT_DOUBLE_EQ(parsed.dim_level(), 0.2);
}

TEST(TextFormat, EnumAliasesParseAndPrintTheFirstName) {
  // `text` is the input, `language` the value it must parse to, and `printed` the form it must
  // come back in, which differs from the input for aliases and numbers.
  struct Case {
    const char* text;
    orv::app::AppSettings::Language language;
    const char* printed;
  };
  // DE and FIRST share one number, as do ID and LAST. The printer sees only the number and writes
  // the name declared first, so "FIRST" comes back as "DE". A plain number is accepted too: 2
  // reads as ES and prints by name.
  const Case cases[] = {
      {"language: DE", orv::app::AppSettings::DE, "language: DE\n"},
      {"language: FIRST", orv::app::AppSettings::DE, "language: DE\n"},
      {"language: LAST", orv::app::AppSettings::ID, "language: ID\n"},
      {"language: NONE", orv::app::AppSettings::NONE, "language: NONE\n"},
      {"language: 2", orv::app::AppSettings::ES, "language: ES\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto settings = parse<orv::app::AppSettings>(c.text);
    EXPECT_EQ(settings.language(), c.language);
    EXPECT_EQ(print(settings), c.printed);
  }

  orv::util::file::VirtualFile file;
  // The same alias name in another enum resolves within that enum: here LAST is MOVIES, whereas in
  // AppSettings it is ID.
  ASSERT_TRUE(pb::TextFormat::ParseFromString("type: LAST", &file));
  EXPECT_EQ(file.type(), orv::util::file::VirtualFile::MOVIES);
  EXPECT_EQ(print(file), "type: MOVIES\n");
}

// Covers three separate failures: a value the enum doesn't have, a field the record doesn't have,
// and a brace opened after a field that isn't a sub-record.
TEST(TextFormat, UnknownNamesAndBadSyntaxFail) {
  orv::app::AppSettings settings;
  EXPECT_FALSE(pb::TextFormat::ParseFromString("language: KLINGON", &settings));
  EXPECT_FALSE(pb::TextFormat::ParseFromString("no_such_field: 1", &settings));
  EXPECT_FALSE(pb::TextFormat::ParseFromString("language {", &settings));
}

TEST(TextFormat, EscapesUtf8AsOctalAndKeepsBytesAndLargeIntegers) {
  orv::util::LoopPoint point;
  // The literal is split before the "e" because a hex escape takes as many hex digits as follow
  // it: "\x9fe" would be read as one oversized character.
  point.set_name(
      "Gr\xc3\xbc\xc3\x9f"
      "e \"Intro\"");
  point.set_time(5000000000LL);  // beyond 32 bits: an hour and a half at 44.1 kHz is enough
  const std::string text = print(point);
  // Each byte outside ASCII becomes three octal digits: c3 bc prints as \303\274 and c3 9f as
  // \303\237. The backslashes are doubled here because the text itself contains them. The time
  // comes first although it was set second.
  EXPECT_EQ(text, "time: 5000000000\nname: \"Gr\\303\\274\\303\\237e \\\"Intro\\\"\"\n");
  const auto back = parse<orv::util::LoopPoint>(text);
  EXPECT_EQ(back.name(), point.name());
  EXPECT_EQ(back.time(), 5000000000LL);

  orv::data::ValueProto value;
  // The length 4 counts a, the zero byte, b and ff. Without it the string would end at the zero
  // byte and hold just "a".
  value.set_bytes_f(std::string("a\0b\xff", 4));
  // The largest unsigned 64-bit value, which would not survive a detour through a signed integer
  // or a double.
  value.set_uint64_f(18446744073709551615ULL);
  // The smallest signed 64-bit value. It is written as a subtraction because 9223372036854775808
  // without its sign doesn't fit a signed 64-bit literal.
  value.set_sint64_f(-9223372036854775807LL - 1);
  const std::string valueText = print(value);
  // Searches for the one field, since the text holds the two integers as well. The zero byte is
  // written with all three digits, \000, so a digit following it could not be taken as part of the
  // escape.
  EXPECT_NE(valueText.find("bytes_f: \"a\\000b\\377\""), std::string::npos) << valueText;
  const auto valueBack = parse<orv::data::ValueProto>(valueText);
  EXPECT_EQ(valueBack.bytes_f(), value.bytes_f());
  EXPECT_EQ(valueBack.uint64_f(), value.uint64_f());
  EXPECT_EQ(valueBack.sint64_f(), value.sint64_f());
}

TEST(Records, UnsetSubRecordReadsAsTheDefaultInstance) {
  // Every embedded field of every record, left unset, reads as its type's default instance.
  std::ifstream index(std::string(ORV_GOLDEN_DIR) + "/index.txt");
  // Counts the fields looked at. If the index could not be opened, the loop would not run at all,
  // and only the check at the end would show it.
  int checked = 0;
  // The index holds pairs of words, a schema path and a package. The package is read only to step
  // past it to the next path.
  for (std::string path, package; index >> path >> package;) {
    const auto* file = pb::DescriptorPool::generated_pool()->FindFileByName(path);
    ASSERT_NE(file, nullptr) << path;
    for (int m = 0; m < file->message_type_count(); ++m) {
      const pb::Descriptor* type = file->message_type(m);
      const pb::Message* prototype = pb::MessageFactory::generated_factory()->GetPrototype(type);
      std::unique_ptr<pb::Message> record(prototype->New());
      const pb::Reflection* reflection = record->GetReflection();
      for (int f = 0; f < type->field_count(); ++f) {
        const pb::FieldDescriptor* field = type->field(f);
        // Repeated fields have no single value to read, and scalar fields have no default
        // instance, so both are passed over.
        if (field->is_repeated() || field->type() != pb::FieldDescriptor::TYPE_MESSAGE)
          continue;
        // Reading an unset sub-record allocates nothing: it returns the shared prototype of the
        // sub-record's type. That is why the check compares addresses and not contents.
        const pb::Message& sub = reflection->GetMessage(*record, field);
        EXPECT_EQ(&sub,
                  pb::MessageFactory::generated_factory()->GetPrototype(field->message_type()))
            << field->full_name();
        // Reading must not make the field present, or a record would print differently after being
        // looked at.
        EXPECT_FALSE(reflection->HasField(*record, field)) << field->full_name();
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 0);
}

// Fills every field of `record` with a distinctive value, recursing into sub-records down to
// `depth`, so that a print and parse must carry every type of field.
void populate(pb::Message* record, int depth, int seed) {
  const pb::Descriptor* type = record->GetDescriptor();
  const pb::Reflection* reflection = record->GetReflection();
  for (int f = 0; f < type->field_count(); ++f) {
    const pb::FieldDescriptor* field = type->field(f);
    // Two elements in a repeated field show that the order and the separation of elements survive.
    const int count = field->is_repeated() ? 2 : 1;
    for (int i = 0; i < count; ++i) {
      // Gives each element in this record its own number, since the step of 7 between fields is
      // larger than the two elements of one field. With seed 3, field 2 and element 1 this is 3 +
      // 14 + 1 = 18.
      const int n = seed + f * 7 + i;
      const bool repeated = field->is_repeated();
      switch (field->cpp_type()) {
        case pb::FieldDescriptor::CPPTYPE_INT32:
          repeated ? reflection->AddInt32(record, field, -n)
                   : reflection->SetInt32(record, field, -n);
          break;
        case pb::FieldDescriptor::CPPTYPE_INT64: {
          // Lies below the 32-bit range, so a truncated value would show: for n = 3 it is
          // -1099511627779.
          const int64_t v = -(int64_t{1} << 40) - n;
          repeated ? reflection->AddInt64(record, field, v)
                   : reflection->SetInt64(record, field, v);
          break;
        }
        case pb::FieldDescriptor::CPPTYPE_UINT32: {
          // Stays in the top 16 values of the type, above the signed range. The remainder keeps
          // the sum from wrapping: n = 18 gives 0xfffffff2, and the highest possible is
          // 0xffffffff.
          const uint32_t v = 0xfffffff0u + static_cast<uint32_t>(n % 16);
          repeated ? reflection->AddUInt32(record, field, v)
                   : reflection->SetUInt32(record, field, v);
          break;
        }
        case pb::FieldDescriptor::CPPTYPE_UINT64: {
          // Has the top bit set, so a value handled as signed would come back wrong or fail to
          // parse.
          const uint64_t v = (uint64_t{1} << 63) + static_cast<uint64_t>(n);
          repeated ? reflection->AddUInt64(record, field, v)
                   : reflection->SetUInt64(record, field, v);
          break;
        }
        case pb::FieldDescriptor::CPPTYPE_DOUBLE: {
          // A third has no exact decimal form, so the printer must write enough digits for the
          // parser to arrive at the same double again. The float case below does the same with
          // 0.1.
          const double v = 1.0 / 3.0 + n;
          repeated ? reflection->AddDouble(record, field, v)
                   : reflection->SetDouble(record, field, v);
          break;
        }
        case pb::FieldDescriptor::CPPTYPE_FLOAT: {
          const float v = 0.1f + static_cast<float>(n);
          repeated ? reflection->AddFloat(record, field, v)
                   : reflection->SetFloat(record, field, v);
          break;
        }
        case pb::FieldDescriptor::CPPTYPE_BOOL:
          repeated ? reflection->AddBool(record, field, true)
                   : reflection->SetBool(record, field, true);
          break;
        case pb::FieldDescriptor::CPPTYPE_ENUM: {
          const pb::EnumDescriptor* e = field->enum_type();
          // The remainder keeps the index within the declared values: n = 18 in an enum of four
          // picks value(2). This is a position in the declaration, not the enum number. If it
          // lands on an alias, the text carries the first name, which parses back to the same
          // number.
          const pb::EnumValueDescriptor* v = e->value((n) % e->value_count());
          repeated ? reflection->AddEnum(record, field, v) : reflection->SetEnum(record, field, v);
          break;
        }
        case pb::FieldDescriptor::CPPTYPE_STRING: {
          // Bytes and strings share this C++ type but need different contents. Bytes may hold
          // anything, so they get a zero and bytes that are not valid UTF-8. Strings must be valid
          // UTF-8, so they get accented letters plus a newline, a quote and a final backslash,
          // which must not swallow the closing quote.
          std::string v = field->type() == pb::FieldDescriptor::TYPE_BYTES
                              ? std::string("\0\x01\xfe\xff", 4) + std::to_string(n)
                              : "Gr\xc3\xbc\xc3\x9f"
                                "e\n\"" +
                                    std::to_string(n) + "\\";
          repeated ? reflection->AddString(record, field, v)
                   : reflection->SetString(record, field, v);
          break;
        }
        case pb::FieldDescriptor::CPPTYPE_MESSAGE:
          // The depth limit ends the recursion for types that contain themselves. At depth 0 the
          // sub-record is left unset. Otherwise, creating it also makes it present, and n becomes
          // its seed, so sibling sub-records get different contents.
          if (depth > 0)
            populate(repeated ? reflection->AddMessage(record, field)
                              : reflection->MutableMessage(record, field),
                     depth - 1, n);
          break;
      }
    }
  }
}

TEST(TextFormat, EveryRecordTypeSurvivesARoundTrip) {
  std::ifstream index(std::string(ORV_GOLDEN_DIR) + "/index.txt");
  for (std::string path, package; index >> path >> package;) {
    const auto* file = pb::DescriptorPool::generated_pool()->FindFileByName(path);
    ASSERT_NE(file, nullptr) << path;
    std::vector<const pb::Descriptor*> types;
    for (int m = 0; m < file->message_type_count(); ++m) {
      types.push_back(file->message_type(m));
      // Adds the types declared directly inside each message. Types nested deeper than that are
      // not listed, and are reached only where a field uses them.
      for (int n = 0; n < file->message_type(m)->nested_type_count(); ++n)
        types.push_back(file->message_type(m)->nested_type(n));
    }
    for (const pb::Descriptor* type : types) {
      SCOPED_TRACE(type->full_name());
      const pb::Message* prototype = pb::MessageFactory::generated_factory()->GetPrototype(type);
      std::unique_ptr<pb::Message> original(prototype->New());
      // Depth 2 fills the record and two levels of sub-records below it.
      populate(original.get(), 2, 3);
      std::string text;
      ASSERT_TRUE(pb::TextFormat::PrintToString(*original, &text));
      std::unique_ptr<pb::Message> back(prototype->New());
      ASSERT_TRUE(pb::TextFormat::ParseFromString(text, back.get())) << text;
      // The comparison is exact: floating-point values must be equal, repeated elements must be in
      // the same order, and a field that is unset differs from one set to its default.
      EXPECT_TRUE(pb::util::MessageDifferencer::Equals(*original, *back)) << text;
    }
  }
}

}  // namespace
