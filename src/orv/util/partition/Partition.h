#pragma once

// Splits a long sorted directory listing into named slices ("shards") so that no level of the
// navigator's tree is longer than a threshold.

#include <glog/logging.h>
#include <juce_core/juce_core.h>

#include "orv/util/CompareFiles.h"
#include "orv/util/range/Range.h"

namespace orv {
namespace util {
namespace partition {

// A named slice [range.begin, range.end) of a sorted list.
struct Shard {
  juce::String name;
  Range<int> range;
};

// True for 0 and for codes 1 to 255 that are not ASCII letters (punctuation and digits).
bool isNonAlpha(int c);

// Character `index` of `name`, or 0 past its end.
int charAt(const juce::String& name, int index);

// Appends a shard named `name` in upper case.
void add(juce::Array<Shard>* shards, const juce::String& name, const Range<int>& range);

// The full path of files[i] after its last "/"; empty for an index outside the list.
template <typename List>
juce::String getName(const List& files, int i) {
  if (i < 0 || i >= files.size())
    return {};
  const juce::String& path = files.getReference(i).getFullPathName();
  return path.substring(path.lastIndexOfChar('/') + 1);
}

// The shards of files[range.begin, range.end), which must be sorted by compareFiles. A range
// of at most minPartition entries gets one shard per entry; a longer one is cut where the
// first and the last names first differ: a leading shard for names with punctuation or a
// digit there, one shard per character, and "..." for whatever follows beyond Latin-1.
template <typename List>
juce::Array<Shard> partitionList(const List& files, const Range<int>& range, int minPartition) {
  juce::Array<Shard> shards;
  int b = range.begin;
  const int e = range.end;

  if (e - b <= minPartition) {
    for (int i = b; i < e; ++i)
      add(&shards, getName(files, i), Range<int>{i, i + 1});
    return shards;
  }
  if (e - b < 2) {
    LOG(ERROR) << "Can't partition very small ranges";
    return shards;
  }

  const juce::String first = getName(files, b);
  const juce::String last = getName(files, e - 1);
  const int shorter = std::min(first.length(), last.length());
  int p = 0;
  while (p < shorter && compareChars(charAt(first, p), charAt(last, p)) == 0)
    ++p;
  if (p == shorter && first.length() == last.length()) {
    LOG(ERROR) << "Identical range";
    return shards;
  }

  if (isNonAlpha(charAt(first, p)) && !isNonAlpha(charAt(last, p))) {
    int k = b + 1;
    while (k < e && isNonAlpha(charAt(getName(files, k), p)))
      ++k;
    add(&shards, "<!-/, 0-9>", Range<int>{b, k});
    b = k;
  }

  const int c0 = charAt(getName(files, b), p);
  const bool latin = c0 >= 1 && c0 <= 255;
  while (b != e) {
    const juce::String name = getName(files, b);
    const int c = toLowerChar(charAt(name, p));
    if (latin && !(c >= 1 && c <= 255)) {
      add(&shards, "...", Range<int>{b, e});
      break;
    }
    int end = b + 1;
    while (end < e && toLowerChar(charAt(getName(files, end), p)) == c)
      ++end;
    add(&shards, name.substring(0, p + 1), Range<int>{b, end});
    b = end;
  }
  return shards;
}

}  // namespace partition
}  // namespace util
}  // namespace orv
