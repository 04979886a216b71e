/*
 * Maps genre numbers to names and cleans genre texts with the same table. The text overload strips
 * parentheses, reads a leading number and hands it to the number overload, whose empty answer for
 * an unknown number sends it back to the original text. A name's place in the table is its genre
 * number, so inserting or reordering entries would rename existing files' genres.
 */
#include "orv/audio/format/mpg123/Genre.h"

namespace orv {
namespace audio {
namespace format {
namespace mpg123 {

// clang-format off
const char* const GENRES[GENRE_COUNT] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical",
    "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock",
    "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock",
    "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance",
    "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap",
    "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave",
    "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro",
    "Musical", "Rock & Roll", "Hard Rock",
    // Winamp's extensions.
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival",
    "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic",
    "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony",
    "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba",
    "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock",
    "Drum Solo", "A capella", "Euro-House", "Dance Hall",
};
// clang-format on

std::string cleanGenre(int n) { return (n >= 0 && n < GENRE_COUNT) ? GENRES[n] : ""; }

std::string cleanGenre(const std::string& genre) {
  std::string r = genre;
  // Strips one pair per turn, so "((17))" becomes "17". The size test keeps a lone parenthesis
  // from counting as a pair, and "()" ends up empty. "(17)Rock" doesn't end in a parenthesis and
  // is left whole.
  while (r.size() >= 2 && r.front() == '(' && r.back() == ')')
    r = r.substr(1, r.size() - 2);

  if (!r.empty() && r[0] >= '0' && r[0] <= '9') {
    // Only the value matters, and every value past the list is as good as any other, so
    // the digits stop counting there: a long run of digits can't overflow.
    int n = 0;
    // The bound is tested before each digit, so n never exceeds 10 * 125 + 9 = 1259: "99999" stops
    // at 999, already past the list.
    for (size_t i = 0; i < r.size() && r[i] >= '0' && r[i] <= '9' && n < GENRE_COUNT; ++i)
      n = 10 * n + (r[i] - '0');
    // Replaces the whole text, so whatever followed the digits is dropped.
    r = cleanGenre(n);
  }

  // Falls back to the untouched argument, not the stripped copy: "(200)" finds no name and keeps
  // its parentheses, while "(Jazz)" gives "Jazz".
  return r.empty() ? genre : r;
}

}  // namespace mpg123
}  // namespace format
}  // namespace audio
}  // namespace orv
