/*
 * Orders files by name for sorting, reading both names in step until a pair of characters differs
 * or a name ends. "a_b" comes before "ab", since "_" is punctuation and "b" is not.
 */
#include "orv/util/CompareFiles.h"

namespace orv {
namespace util {
namespace {

bool isAsciiAlphanumeric(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The name of a file, read in place from its full path.
juce::String::CharPointerType nameOf(const juce::File& file) {
  // The pointer reads the file's own path string, so it is valid only while `file` lives.
  auto p = file.getFullPathName().getCharPointer();
  auto name = p;
  while (!p.isEmpty())
    if (p.getAndAdvance() == '/')
      name = p;
  return name;
}

}  // namespace

bool isPunctuation(int c) { return c >= 1 && c <= 255 && !isAsciiAlphanumeric(c); }

int toLowerChar(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

int compareChars(int a, int b) {
  const bool punctuationA = isPunctuation(a);
  if (punctuationA == isPunctuation(b))
    return toLowerChar(a) - toLowerChar(b);
  return punctuationA ? -1 : 1;
}

bool compareFiles(const juce::File& a, const juce::File& b) {
  auto x = nameOf(a);
  auto y = nameOf(b);
  for (;;) {
    const int cx = static_cast<int>(x.getAndAdvance());
    const int cy = static_cast<int>(y.getAndAdvance());
    // Names that end together give false both ways, as a strict ordering needs.
    if (cx == 0 || cy == 0)
      return cx == 0 && cy != 0;
    if (const int order = compareChars(cx, cy))
      return order < 0;
  }
}

}  // namespace util
}  // namespace orv
