// Compares every schema file in the generated descriptor pool with its golden table: the
// package, the imports, every record with its fields (number, name, label, type, default) in
// declaration order, and every enumeration with its values. A mistyped number, label or
// default in a .proto fails here.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/stubs/strutil.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace pb = google::protobuf;

// Reads text tables that describe the protobuf schemas and compares them with the descriptors
// linked into the test program. An index lists the schema files, and each becomes one
// parameterized test: its table is parsed line by line into plain structs, and these are then
// checked against the pool by name, order and content. Sets of full names taken from both sides
// make sure that neither has a record or enumeration the other lacks. A separate test walks the
// same index and rejects explicit defaults that merely repeat the implicit one.
struct GoldenField {
  int number = 0;
  std::string name, label, type;
  bool hasDefault = false;
  std::string defaultValue;
};

// The name is the full one, package included, since it is used to look up the descriptor. A nested
// record is an entry of its own rather than part of its parent.
struct GoldenMessage {
  std::string name;
  std::vector<GoldenField> fields;
};

struct GoldenEnum {
  std::string name;
  // Mirrors protobuf's allow_alias option, which lets two names share a number.
  bool alias = false;
  std::vector<std::pair<std::string, int>> values;
};

// The order of imports, fields and enumeration values counts, as they are compared by position.
struct GoldenFile {
  std::string path, package;
  std::vector<std::string> imports;
  std::vector<GoldenMessage> messages;
  std::vector<GoldenEnum> enums;
};

std::string trim(const std::string& s) {
  // Dropping "\r" as well lets tables with Windows line ends parse the same way. A line of nothing
  // but blanks becomes empty, so the reader skips it.
  const auto begin = s.find_first_not_of(" \t\r");
  if (begin == std::string::npos)
    return "";
  return s.substr(begin, s.find_last_not_of(" \t\r") - begin + 1);
}

// Reads a golden table; failures are reported through gtest with the line concerned.
GoldenFile readGolden(const std::string& fileName) {
  GoldenFile golden;
  std::ifstream in(fileName);
  // This check doesn't return. With an unreadable file the loop body never runs, and the empty
  // result then fails the caller's comparisons as well.
  EXPECT_TRUE(in) << "Can't read " << fileName;
  std::string raw;
  int lineNumber = 0;
  while (std::getline(in, raw)) {
    ++lineNumber;
    const std::string line = trim(raw);
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    // Built as "name:line" so that a failure points at the offending line of the table.
    const std::string where = fileName + ":" + std::to_string(lineNumber);
    if (keyword == "file") {
      words >> golden.path >> golden.package;
      // The remaining words of the line are imports, and there may be none.
      for (std::string import; words >> import;)
        golden.imports.push_back(import);
    } else if (keyword == "message") {
      golden.messages.push_back({});
      words >> golden.messages.back().name;
    } else if (keyword == "field") {
      // A field belongs to the latest "message" line. Without one there is no last element to add
      // to, so the line is reported and skipped.
      if (golden.messages.empty()) {
        ADD_FAILURE() << where << ": field outside a message";
        continue;
      }
      GoldenField field;
      words >> field.number >> field.name >> field.label >> field.type;
      // The default is cut from the whole line rather than read as a word, so it may contain
      // blanks. In "field 3 gain optional double = 0.5" it is "0.5"; a further " = " inside the
      // default is kept, as the first one marks the split.
      const auto equals = line.find(" = ");
      if (equals != std::string::npos) {
        field.hasDefault = true;
        field.defaultValue = line.substr(equals + 3);
      }
      golden.messages.back().fields.push_back(field);
    } else if (keyword == "enum") {
      golden.enums.push_back({});
      std::string alias;
      // The second word is optional. If it is missing, `alias` stays empty and the flag becomes
      // false.
      words >> golden.enums.back().name >> alias;
      golden.enums.back().alias = alias == "alias";
    } else if (keyword == "value") {
      // The same rule as for fields: a value needs an "enum" line before it.
      if (golden.enums.empty()) {
        ADD_FAILURE() << where << ": value outside an enum";
        continue;
      }
      std::string name;
      int number = 0;
      words >> name >> number;
      golden.enums.back().values.emplace_back(name, number);
    } else {
      // A misspelt keyword counts as a failure, so no part of a table is dropped silently.
      ADD_FAILURE() << where << ": unknown line \"" << line << "\"";
    }
  }
  return golden;
}

// Records and enumerations include the full name of their type, so a field switched from one
// record type to another is noticed. Scalars use protobuf's own word, such as "int32".
std::string typeName(const pb::FieldDescriptor* field) {
  if (field->type() == pb::FieldDescriptor::TYPE_MESSAGE)
    return "message:" + field->message_type()->full_name();
  if (field->type() == pb::FieldDescriptor::TYPE_ENUM)
    return "enum:" + field->enum_type()->full_name();
  return field->type_name();
}

std::string labelName(const pb::FieldDescriptor* field) {
  switch (field->label()) {
    case pb::FieldDescriptor::LABEL_OPTIONAL: return "optional";
    case pb::FieldDescriptor::LABEL_REPEATED: return "repeated";
    case pb::FieldDescriptor::LABEL_REQUIRED: return "required";
  }
  // Reached only for a label outside the three above; "?" then fails the comparison with the
  // table.
  return "?";
}

// Whether the schema default of `field` is the golden `text`; numbers compare by value.
bool sameDefault(const pb::FieldDescriptor* field, const std::string& text) {
  // Switches on the C++ type, so that wire variants such as int32, sint32 and sfixed32 share one
  // case.
  switch (field->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_DOUBLE:
      return std::strtod(text.c_str(), nullptr) == field->default_value_double();
    case pb::FieldDescriptor::CPPTYPE_FLOAT:
      // The text is narrowed to float before comparing. For 0.1 the double and the float differ,
      // so an unnarrowed comparison would fail on equal defaults.
      return static_cast<float>(std::strtod(text.c_str(), nullptr)) == field->default_value_float();
    case pb::FieldDescriptor::CPPTYPE_INT32:
      // Base 0 lets the prefix decide: "0x10" is 16, "010" is 8 and "10" is 10.
      return std::strtoll(text.c_str(), nullptr, 0) == field->default_value_int32();
    case pb::FieldDescriptor::CPPTYPE_INT64:
      return std::strtoll(text.c_str(), nullptr, 0) == field->default_value_int64();
    case pb::FieldDescriptor::CPPTYPE_UINT32:
      return std::strtoull(text.c_str(), nullptr, 0) == field->default_value_uint32();
    case pb::FieldDescriptor::CPPTYPE_UINT64:
      return std::strtoull(text.c_str(), nullptr, 0) == field->default_value_uint64();
    case pb::FieldDescriptor::CPPTYPE_BOOL:
      // The second half demands one of the two words. Without it, a text such as "yes" would pass
      // as false.
      return (text == "true") == field->default_value_bool() && (text == "true" || text == "false");
    case pb::FieldDescriptor::CPPTYPE_ENUM: return text == field->default_value_enum()->name();
    case pb::FieldDescriptor::CPPTYPE_STRING:
      // Escapes in the table are resolved first, so a written \n is compared as one newline
      // character.
      return pb::UnescapeCEscapeString(text) == field->default_value_string();
    case pb::FieldDescriptor::CPPTYPE_MESSAGE: return false;
  }
  return false;
}

// Copying the field into its descriptor message gives the default as text whatever its type, which
// spares a second switch just for failure messages.
std::string describeDefault(const pb::FieldDescriptor* field) {
  pb::FieldDescriptorProto proto;
  field->CopyTo(&proto);
  return proto.has_default_value() ? proto.default_value() : "(none)";
}

// Adds the record, its nested enumerations and, by recursion, its nested records, keyed by full
// name. The descriptors belong to the pool, so the maps hold plain pointers.
void collect(const pb::Descriptor* message, std::map<std::string, const pb::Descriptor*>* messages,
             std::map<std::string, const pb::EnumDescriptor*>* enums) {
  (*messages)[message->full_name()] = message;
  for (int i = 0; i < message->enum_type_count(); ++i)
    (*enums)[message->enum_type(i)->full_name()] = message->enum_type(i);
  for (int i = 0; i < message->nested_type_count(); ++i)
    collect(message->nested_type(i), messages, enums);
}

void checkMessage(const GoldenMessage& golden, const pb::Descriptor* message) {
  SCOPED_TRACE(golden.name);
  // The counts must agree before `golden.fields[i]` may be indexed. The assertion leaves only this
  // function, so the caller goes on to the next record.
  ASSERT_EQ(message->field_count(), static_cast<int>(golden.fields.size()));
  for (int i = 0; i < message->field_count(); ++i) {
    const pb::FieldDescriptor* field = message->field(i);
    const GoldenField& expected = golden.fields[i];
    SCOPED_TRACE("field " + std::to_string(i) + " (" + expected.name + ")");
    EXPECT_EQ(field->name(), expected.name);
    EXPECT_EQ(field->number(), expected.number);
    EXPECT_EQ(labelName(field), expected.label);
    EXPECT_EQ(typeName(field), expected.type);
    EXPECT_EQ(field->has_default_value(), expected.hasDefault) << describeDefault(field);
    // Values are compared only when both sides have a default; if just one has, the check above
    // has already failed.
    if (expected.hasDefault && field->has_default_value()) {
      EXPECT_TRUE(sameDefault(field, expected.defaultValue))
          << "schema " << describeDefault(field) << ", golden " << expected.defaultValue;
    }
  }
}

void checkEnum(const GoldenEnum& golden, const pb::EnumDescriptor* enumeration) {
  SCOPED_TRACE(golden.name);
  EXPECT_EQ(enumeration->options().allow_alias(), golden.alias);
  // As with fields, equal counts are needed before the values are compared by position.
  ASSERT_EQ(enumeration->value_count(), static_cast<int>(golden.values.size()));
  for (int i = 0; i < enumeration->value_count(); ++i) {
    EXPECT_EQ(enumeration->value(i)->name(), golden.values[i].first);
    EXPECT_EQ(enumeration->value(i)->number(), golden.values[i].second);
  }
}

struct IndexEntry {
  std::string path, package;
};

// googletest finds this overload by argument lookup and uses it to show the parameter as a path
// instead of raw bytes.
void PrintTo(const IndexEntry& entry, std::ostream* out) { *out << entry.path; }

std::vector<IndexEntry> readIndex() {
  std::vector<IndexEntry> entries;
  std::ifstream in(std::string(ORV_GOLDEN_DIR) + "/index.txt");
  // Reads two words per entry, a path and a package, and stops at the first pair that is
  // incomplete.
  for (IndexEntry entry; in >> entry.path >> entry.package;)
    entries.push_back(entry);
  return entries;
}

class SchemaFile : public testing::TestWithParam<IndexEntry> {};

TEST_P(SchemaFile, MatchesItsGoldenTable) {
  const IndexEntry& entry = GetParam();
  // The generated pool knows the schemas compiled into this program, so a null here means that the
  // file's generated code isn't linked in.
  const pb::FileDescriptor* file = pb::DescriptorPool::generated_pool()->FindFileByName(entry.path);
  ASSERT_NE(file, nullptr) << entry.path << " is not in the generated pool";
  EXPECT_EQ(file->package(), entry.package);

  std::string goldenName = entry.path;
  // Swaps the six characters of ".proto" for the new ending: "a/b.proto" becomes "a/b.golden".
  goldenName.replace(goldenName.size() - 6, 6, ".golden");
  const GoldenFile golden = readGolden(std::string(ORV_GOLDEN_DIR) + "/" + goldenName);
  // The table's own header must agree with the index, which catches a table stored under the wrong
  // name.
  EXPECT_EQ(golden.path, entry.path);
  EXPECT_EQ(golden.package, entry.package);

  std::vector<std::string> imports;
  for (int i = 0; i < file->dependency_count(); ++i)
    imports.push_back(file->dependency(i)->name());
  EXPECT_EQ(imports, golden.imports);

  // Top-level records in declaration order; nested ones may stand anywhere in the table.
  std::vector<std::string> topLevel, goldenTopLevel;
  std::map<std::string, const pb::Descriptor*> messages;
  std::map<std::string, const pb::EnumDescriptor*> enums;
  for (int i = 0; i < file->message_type_count(); ++i) {
    topLevel.push_back(file->message_type(i)->full_name());
    collect(file->message_type(i), &messages, &enums);
  }
  // collect() sees only enumerations inside records, so those at the top level of the file are
  // added here.
  for (int i = 0; i < file->enum_type_count(); ++i)
    enums[file->enum_type(i)->full_name()] = file->enum_type(i);

  std::set<std::string> goldenMessages, goldenEnums;
  for (const auto& message : golden.messages) {
    goldenMessages.insert(message.name);
    // This searches the whole pool, not just this file. A record of another file would be found
    // here, but the comparison of names at the end rejects it.
    const pb::Descriptor* descriptor =
        pb::DescriptorPool::generated_pool()->FindMessageTypeByName(message.name);
    if (!descriptor) {
      ADD_FAILURE() << "no record " << message.name;
      // Goes on with the next record, so one run reports all the missing names.
      continue;
    }
    // A record without a containing type is a top-level one; only these have their order compared.
    if (!descriptor->containing_type())
      goldenTopLevel.push_back(message.name);
    checkMessage(message, descriptor);
  }
  for (const auto& enumeration : golden.enums) {
    goldenEnums.insert(enumeration.name);
    const pb::EnumDescriptor* descriptor =
        pb::DescriptorPool::generated_pool()->FindEnumTypeByName(enumeration.name);
    if (!descriptor) {
      ADD_FAILURE() << "no enumeration " << enumeration.name;
      continue;
    }
    checkEnum(enumeration, descriptor);
  }
  EXPECT_EQ(topLevel, goldenTopLevel);

  // Comparing sets ignores order, as nested records have no fixed place in the table, yet still
  // shows names that stand on one side only.
  std::set<std::string> schemaMessages, schemaEnums;
  for (const auto& [name, descriptor] : messages)
    schemaMessages.insert(name);
  for (const auto& [name, descriptor] : enums)
    schemaEnums.insert(name);
  EXPECT_EQ(schemaMessages, goldenMessages);
  EXPECT_EQ(schemaEnums, goldenEnums);
}

std::string testName(const testing::TestParamInfo<IndexEntry>& info) {
  // Test names may hold only letters, digits and underscores, so the ending is cut off and other
  // characters are replaced: "a/b.proto" becomes "a_b". The names must also stay distinct within
  // the suite.
  std::string name = info.param.path.substr(0, info.param.path.size() - 6);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)))
      c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Index, SchemaFile, testing::ValuesIn(readIndex()), testName);

// Whether the explicit default of `field` is the value it would read as without one.
bool isImplicitDefault(const pb::FieldDescriptor* field) {
  switch (field->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_DOUBLE: return field->default_value_double() == 0;
    case pb::FieldDescriptor::CPPTYPE_FLOAT: return field->default_value_float() == 0;
    case pb::FieldDescriptor::CPPTYPE_INT32: return field->default_value_int32() == 0;
    case pb::FieldDescriptor::CPPTYPE_INT64: return field->default_value_int64() == 0;
    case pb::FieldDescriptor::CPPTYPE_UINT32: return field->default_value_uint32() == 0;
    case pb::FieldDescriptor::CPPTYPE_UINT64: return field->default_value_uint64() == 0;
    case pb::FieldDescriptor::CPPTYPE_BOOL: return !field->default_value_bool();
    case pb::FieldDescriptor::CPPTYPE_STRING: return field->default_value_string().empty();
    case pb::FieldDescriptor::CPPTYPE_ENUM:
      // Without a stated default, an enumeration field reads as the first value declared, whatever
      // its number, so the descriptors are compared and not the number 0.
      return field->default_value_enum() == field->enum_type()->value(0);
    case pb::FieldDescriptor::CPPTYPE_MESSAGE: return false;
  }
  return false;
}

// Gathers the record's own fields, then those of its nested records at every depth, so the test
// below can go through one flat list.
void collectFields(const pb::Descriptor* message, std::vector<const pb::FieldDescriptor*>* fields) {
  for (int i = 0; i < message->field_count(); ++i)
    fields->push_back(message->field(i));
  for (int i = 0; i < message->nested_type_count(); ++i)
    collectFields(message->nested_type(i), fields);
}

// Schemas state a default only where it differs from protobuf's zero, empty or first value.
TEST(SchemaDefaults, AreWrittenOnlyWhereTheyDifferFromTheImplicitOne) {
  for (const IndexEntry& entry : readIndex()) {
    const auto* file = pb::DescriptorPool::generated_pool()->FindFileByName(entry.path);
    // A missing file ends the whole test here, since the loop below would follow a null pointer.
    ASSERT_NE(file, nullptr) << entry.path;
    std::vector<const pb::FieldDescriptor*> fields;
    for (int i = 0; i < file->message_type_count(); ++i)
      collectFields(file->message_type(i), &fields);
    for (const auto* field : fields)
      EXPECT_FALSE(field->has_default_value() && isImplicitDefault(field))
          << field->full_name() << " = " << describeDefault(field);
  }
}

}  // namespace
