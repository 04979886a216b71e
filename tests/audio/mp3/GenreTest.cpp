#include "orv/audio/format/mpg123/Genre.h"

#include <gtest/gtest.h>

namespace orv {
namespace audio {
namespace format {
namespace mpg123 {
namespace {

TEST(Genre, NumbersNameTheGenresOfTheList) {
  const std::pair<int, const char*> cases[] = {
      {0, "Blues"}, {17, "Rock"},       {40, "AlternRock"},  {79, "Hard Rock"},
      {80, "Folk"}, {123, "A capella"}, {125, "Dance Hall"}, {126, ""},
      {-1, ""},     {255, ""},          {2147483647, ""},    {-2147483647 - 1, ""}};
  for (auto [n, name] : cases)
    EXPECT_EQ(cleanGenre(n), name) << n;
}

TEST(Genre, CleansGenreTexts) {
  const std::string digits(60, '9');
  const std::pair<std::string, std::string> cases[] = {
      {"(17)", "Rock"},
      {"17", "Rock"},
      {"((3))", "Dance"},
      {"017", "Rock"},
      {"17Rock", "Rock"},  // only the leading digits count
      {"(125)", "Dance Hall"},
      {"Jazz", "Jazz"},
      {"(Jazz)", "Jazz"},
      {"", ""},
      {"()", "()"},
      {"(200)", "(200)"},
      {"(999)", "(999)"},
      {"(17)Rock", "(17)Rock"},                  // doesn't end with ")", doesn't begin with a digit
      {"(" + digits + ")", "(" + digits + ")"},  // far past any integer: no such genre
      {digits, digits},
      {std::string(60, '0') + "8", "Jazz"},
      {"(", "("},
      {")", ")"},
  };
  for (const auto& [text, cleaned] : cases)
    EXPECT_EQ(cleanGenre(text), cleaned) << text;
}

}  // namespace
}  // namespace mpg123
}  // namespace format
}  // namespace audio
}  // namespace orv
