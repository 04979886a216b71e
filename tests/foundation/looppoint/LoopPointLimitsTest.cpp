// Loop-point names cut to the longest a name may be: by characters as they are drawn (a
// well-formed sequence, or a byte outside one), never inside one, and only the names that are
// longer.

#include "orv/util/LoopPointLimits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "orv/base/Text.h"

namespace orv {
namespace util {
namespace {

std::string repeated(const std::string& character, int times) {
  std::string text;
  for (int i = 0; i < times; ++i)
    text += character;
  return text;
}

TEST(LoopPointLimits, NamesAreCutAfterTheLastCharacterThatFits) {
  const int n = MAX_LOOP_POINT_NAME_LENGTH;
  const std::string euro = "\xE2\x82\xAC", clef = "\xF0\x9D\x84\x9E";  // 3 and 4 bytes
  const struct {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"empty", "", ""},
      {"short", "Chorus", "Chorus"},
      {"exactly the limit", std::string(n, 'a'), std::string(n, 'a')},
      {"one over", std::string(n + 1, 'a'), std::string(n, 'a')},
      {"a mebibyte", std::string(1 << 20, 'a'), std::string(n, 'a')},
      {"three-byte characters at the limit", repeated(euro, n), repeated(euro, n)},
      {"three-byte characters over", repeated(euro, n + 5), repeated(euro, n)},
      {"four-byte characters over", repeated(clef, 2 * n), repeated(clef, n)},
      {"mixed, the cut after a long one", std::string(n - 1, 'a') + clef + "b",
       std::string(n - 1, 'a') + clef},
      {"bytes over the limit, characters within", repeated(clef, n), repeated(clef, n)},
      // A byte outside a well-formed sequence is a character of its own, as it is drawn.
      {"stray continuation bytes after the limit", std::string(n, 'a') + "\x80\x80" + "b",
       std::string(n, 'a')},
      {"a mebibyte of continuation bytes", std::string(1 << 20, '\x80'), std::string(n, '\x80')},
      {"continuation bytes within the limit", std::string(n - 2, 'a') + "\x80\x80" + "bc",
       std::string(n - 2, 'a') + "\x80\x80"},
      {"lead bytes without their continuation", std::string(2 * n, '\xE2'), std::string(n, '\xE2')},
      {"overlong and surrogate sequences, a character per byte",
       repeated("\xC0\x80\xED\xA0\x80", n), repeated("\xC0\x80\xED\xA0\x80", n).substr(0, n)},
      {"a sequence cut short by the end", std::string(n - 1, 'a') + "\xF0\x9D\x84",
       std::string(n - 1, 'a') + "\xF0"},
      {"a character over the limit after a stray byte", "\x80" + repeated(euro, n),
       "\x80" + repeated(euro, n - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(boundedName(c.in), c.out);
    // As many characters as are drawn of it, and the start of what is drawn of the whole.
    const juce::String whole = toJuce(c.in), drawn = toJuce(c.out);
    EXPECT_EQ(drawn.length(), std::min(n, whole.length()));
    EXPECT_TRUE(whole.startsWith(drawn));

    LoopPointList list;
    list.add_loop_point()->set_name("kept");
    list.add_loop_point()->set_name(c.in);
    list.mutable_loop_point(1)->set_notes(c.in);
    EXPECT_EQ(boundNames(&list), c.in != c.out);
    EXPECT_EQ(list.loop_point(0).name(), "kept");
    EXPECT_EQ(list.loop_point(1).name(), c.out);
    EXPECT_EQ(list.loop_point(1).notes(), c.in);  // notes are carried, never shown
  }
}

}  // namespace
}  // namespace util
}  // namespace orv
