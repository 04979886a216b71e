#pragma once

// The order of names in a directory listing: punctuation first, then digits and letters
// without regard to ASCII case.

#include <juce_core/juce_core.h>

namespace orv {
namespace util {

// A character (a Unicode code point, 0 past the end of a name) is punctuation when its code
// is 1 to 255 and it is not an ASCII digit or letter; everything else counts as alphanumeric.
bool isPunctuation(int c);

// ASCII letters in lower case, every other code unchanged (independent of the C locale).
int toLowerChar(int c);

// Negative, zero or positive as a sorts before, with or after b: within one class by the
// lower-case codes, across classes punctuation first.
int compareChars(int a, int b);

// True when a's name (its full path after the last "/") sorts before b's: character by
// character with compareChars; a name that is a prefix of the other sorts first.
bool compareFiles(const juce::File& a, const juce::File& b);

}  // namespace util
}  // namespace orv
