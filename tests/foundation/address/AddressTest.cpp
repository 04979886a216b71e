/*
 * Pins down how the text form of an address is split into a type name and a path of names and
 * indexes, and which single slot each constructor of a value fills. Malformed text does not throw:
 * it leaves an address with parts missing and logs one error, so each case checks the parsed
 * result and the log together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Harness.h"
#include "orv/data/Address.h"

namespace orv {
namespace data {
namespace {

// A part as "name" or "#index".
std::vector<std::string> parts(const Address& address) {
  std::vector<std::string> result;
  for (const auto& part : address->part()) {
    // Two separate tests rather than an else, so a part with both set would show as two entries
    // and one with neither would vanish, failing the comparison.
    if (part.has_index())
      result.push_back("#" + std::to_string(part.index()));
    if (part.has_name())
      result.push_back(part.name());
  }
  return result;
}

TEST(AddressTest, ParsesTheTextForm) {
  const std::string noColon = "Address must have exactly one : in it but is ";
  const std::string noParts = "Address part is empty: ";
  struct Case {
    std::string text;
    // Kept apart from the name because ":a" sets an empty type name, while text without exactly
    // one colon sets none.
    bool hasTypeName;
    std::string typeName;
    std::vector<std::string> parts;
    std::string log;  // the error line expected, empty for none
  };
  // A part that starts with a digit becomes an index read from its leading digits, so 12b gives 12
  // and 007 gives 7. Too large a number stops at 4294967295, the unsigned 32-bit maximum. Empty
  // parts between or after dots stay as empty names, and spaces and quotes are kept.
  const std::vector<Case> cases = {
      {"orv.audio.Gain:mute", true, "orv.audio.Gain", {"mute"}, ""},
      {"orv.widget.waveform.Viewport:loop_points.loop_point.3.name",
       true,
       "orv.widget.waveform.Viewport",
       {"loop_points", "loop_point", "#3", "name"},
       ""},
      {"t:x..y", true, "t", {"x", "", "y"}, ""},
      {"t:0", true, "t", {"#0"}, ""},
      {"t:007", true, "t", {"#7"}, ""},
      {"t:a.12b", true, "t", {"a", "#12"}, ""},
      {"t:a.", true, "t", {"a", ""}, ""},
      {":a", true, "", {"a"}, ""},
      {"t: a", true, "t", {" a"}, ""},
      {"t:\"a\"", true, "t", {"\"a\""}, ""},
      {"t:99999999999", true, "t", {"#4294967295"}, ""},
      {"orv.audio.Gain:", true, "orv.audio.Gain", {}, noParts + "orv.audio.Gain:"},
      {"orv.audio.Gain", false, "", {}, noColon + "orv.audio.Gain"},
      {"", false, "", {}, noColon},
      {"a:b:c", false, "", {}, noColon + "a:b:c"},
      {"::", false, "", {}, noColon + "::"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Must exist before the address is built, since parsing happens in the constructor.
    test::LogCapture log;
    const Address address(c.text);
    EXPECT_EQ(c.hasTypeName, address->has_type_name());
    EXPECT_EQ(c.typeName, address->type_name());
    EXPECT_EQ(c.parts, parts(address));
    EXPECT_FALSE(address->has_scope());
    const auto errors = log.messages(google::GLOG_ERROR);
    if (c.log.empty())
      EXPECT_TRUE(errors.empty());
    else
      EXPECT_EQ(std::vector<std::string>{c.log}, errors);
  }
}

TEST(AddressTest, ValueConstructorsSetOneSlot) {
  EXPECT_EQ("", Value()->ShortDebugString());
  // A literal converts to bool more readily than to std::string, so this guards against it landing
  // in bool_f.
  EXPECT_EQ("string_f: \"abc\"", Value("abc")->ShortDebugString());
  EXPECT_EQ("string_f: \"\"", Value(std::string())->ShortDebugString());
  EXPECT_EQ("bool_f: true", Value(true)->ShortDebugString());
  EXPECT_EQ("double_f: 0.5", Value(0.5)->ShortDebugString());
  ValueProto proto;
  proto.set_enum_f(3);
  EXPECT_EQ("enum_f: 3", Value(proto)->ShortDebugString());
}

}  // namespace
}  // namespace data
}  // namespace orv
