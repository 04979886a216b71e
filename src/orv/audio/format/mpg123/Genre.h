#pragma once

// ID3 genre numbers and the cleaning of genre texts into names.

#include <string>

namespace orv {
namespace audio {
namespace format {
namespace mpg123 {

// The ID3v1 genre list with the Winamp extensions: "Blues" at 0 to "Dance Hall" at 125.
constexpr int GENRE_COUNT = 126;
extern const char* const GENRES[GENRE_COUNT];

// The name of genre n, or the empty string when there is no such genre.
std::string cleanGenre(int n);

// A genre text as a name: enclosing pairs of parentheses are removed and a leading number
// becomes the name of that genre. When nothing is left the text comes back unchanged:
// "(17)" and "17" give "Rock", "Jazz" and "(200)" come back as they were.
std::string cleanGenre(const std::string& genre);

}  // namespace mpg123
}  // namespace format
}  // namespace audio
}  // namespace orv
