/*
 * Classifies and reads the characters by which partitionList cuts a listing, and stores the named
 * slices.
 */
#include "orv/util/partition/Partition.h"

namespace orv {
namespace util {
namespace partition {

bool isNonAlpha(int c) {
  return c == 0 || (c >= 1 && c <= 255 && !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')));
}

int charAt(const juce::String& name, int index) {
  auto p = name.getCharPointer();
  // Stops at the terminator, so an index past the end reads 0.
  for (int i = 0; i < index && !p.isEmpty(); ++i)
    ++p;
  return static_cast<int>(*p);
}

void add(juce::Array<Shard>* shards, const juce::String& name, const Range<int>& range) {
  shards->add({name.toUpperCase(), range});
}

}  // namespace partition
}  // namespace util
}  // namespace orv
