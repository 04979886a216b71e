// The navigator's name order and the partition of long listings into shards.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Harness.h"
#include "orv/base/Text.h"
#include "orv/util/CompareFiles.h"
#include "orv/util/partition/Partition.h"

namespace orv {
namespace util {
namespace {

// Checks three layers that build on each other: the character order, the file-name order made from
// it, and the cutting of a sorted listing into labelled index ranges. Names become juce::File
// objects, are sorted with compareFiles and then go to partitionList, whose result is turned into
// standard pairs to be compared with the expected table. Sorting has to come first, because
// expected ranges are positions in the sorted listing, not in the table's own order. No state is
// shared between the tests.
juce::File fileNamed(const std::string& name, const std::string& dir = "/music") {
  return juce::File(toJuce(dir)).getChildFile(toJuce(name));
}

juce::Array<juce::File> filesNamed(const std::vector<std::string>& names) {
  juce::Array<juce::File> files;
  for (const auto& name : names)
    files.add(fileNamed(name));
  return files;
}

TEST(CompareCharsTest, ClassesThenLowerCase) {
  // `sign` is the expected direction: -1 when a sorts before b, 0 when they tie, 1 when a sorts
  // after b. Swapping a and b must flip it.
  struct Row {
    int a;
    int b;
    int sign;
  };
  const Row rows[] = {
      {'a', 'b', -1},     {'B', 'a', 1},    {'A', 'a', 0},     {'0', 'a', -1}, {'9', 'A', -1},
      {'_', '0', -1},     {'0', '_', 1},    {'!', '_', -1},    {' ', '(', -1}, {0, 'a', -1},
      {0, '_', 1},        {0xE9, 'a', -1},  // é is punctuation for the order
      {0xC9, 0xE9, -1},                     // É and é: no case outside ASCII
      {0x42F, 'z', 1},                      // Я after every ASCII letter
      {0x42F, 0x44F, -1},                   // Я before я
      {0x42F, '_', 1},    {0x100, 0xFF, 1}, {0x100, 0x100, 0},
  };
  for (const auto& row : rows) {
    const int order = compareChars(row.a, row.b);
    // Reduces the result to -1, 0 or 1, so compareChars may return a value of any size: an order
    // of -25 gives 0 - 1 = -1. A failure prints both characters in hex, as most non-ASCII rows are
    // written.
    EXPECT_EQ(row.sign, (order > 0) - (order < 0)) << std::hex << row.a << " " << row.b;
  }
}

TEST(CompareFilesTest, NamesInNavigatorOrder) {
  // Both directions are stated because a strict order allows a tie: "Song" and "song" have both
  // flags false. Both true would break the strict weak ordering that std::sort relies on.
  struct Row {
    std::string a;
    std::string b;
    bool aFirst;
    bool bFirst;
  };
  const Row rows[] = {
      {"_notes", "01 Intro", true, false}, {"01 Intro", "abc", true, false},
      {"abc", "ABD", true, false},         {"Song", "song", false, false},
      {"abc", "abcd", true, false},        {"abc", "abc", false, false},
      {"a b", "ab", true, false},          {"a_z", "a0", true, false},
      {"Éclair", "0", true, false},        {"zebra", "Яблоко", true, false},
      {"Яблоко", "яблоко", true, false},   {"Straße", "Strasse", true, false},  // ß is punctuation
      {"東京", "Zürich", false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.a + " / " + row.b);
    EXPECT_EQ(row.aFirst, compareFiles(fileNamed(row.a), fileNamed(row.b)));
    EXPECT_EQ(row.bFirst, compareFiles(fileNamed(row.b), fileNamed(row.a)));
  }
  // Only the names count, not the directories they are in.
  EXPECT_TRUE(compareFiles(fileNamed("abc", "/z/y"), fileNamed("abd", "/a")));
  // Equal names in different directories must still tie; falling back on the full path would put
  // /a before /z here.
  EXPECT_FALSE(compareFiles(fileNamed("song", "/z"), fileNamed("Song", "/a")));
}

TEST(CompareFilesTest, SortsAListing) {
  // Digits compare one by one, not as numbers, so "10.wav" comes before "2.wav"; "1.wav" precedes
  // "10.wav" because a dot sorts before a digit. No two names tie, so the unstable std::sort has
  // just one correct result.
  const std::vector<std::string> sorted = {
      "(live).wav", "_notes",  "Éclair.ogg", "01 Intro.wav", "1.wav",     "10.wav",    "2.wav",
      "abc.flac",   "ABD.mp3", "b.wav",      "Song",         "Zebra.mp3", "Яблоко.mp3"};
  std::vector<std::string> shuffled = sorted;
  std::mt19937 random(7);
  for (int round = 0; round < 5; ++round) {
    // Each round shuffles the previous round's order further; the fixed seed makes a failure
    // repeatable with the same library.
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    auto files = filesNamed(shuffled);
    std::sort(files.begin(), files.end(), compareFiles);
    std::vector<std::string> names;
    for (const auto& f : files)
      names.push_back(f.getFileName().toStdString());
    EXPECT_EQ(sorted, names);
  }
}

using Shards = std::vector<std::pair<std::string, Range<int>>>;

// Copies shards into standard pairs, so that a whole result can be compared in one assertion on
// label, range and order together.
Shards shardsOf(const juce::Array<partition::Shard>& shards) {
  Shards result;
  for (const auto& s : shards)
    result.push_back({s.name.toStdString(), s.range});
  return result;
}

// Names sorted as the navigator lists them.
juce::Array<juce::File> sortedFiles(std::vector<std::string> names) {
  auto files = filesNamed(names);
  std::sort(files.begin(), files.end(), compareFiles);
  return files;
}

// `count` names starting with `prefix`, distinct and in order after the prefix.
std::vector<std::string> run(const std::string& prefix, int count) {
  std::vector<std::string> names;
  // The suffix counts up from 'a', so `count` must stay within 26 to keep it a letter; a count of
  // 3 with prefix "b" gives ba.wav, bb.wav, bc.wav.
  for (int i = 0; i < count; ++i)
    names.push_back(prefix + std::string(1, static_cast<char>('a' + i)) + ".wav");
  return names;
}

void append(std::vector<std::string>* to, const std::vector<std::string>& more) {
  // `more` must be a different vector from `to`, since inserting a vector's own range into itself
  // is undefined.
  to->insert(to->end(), more.begin(), more.end());
}

TEST(PartitionTest, SmallListingsGetOneShardPerEntry) {
  std::vector<std::string> names;
  for (int i = 0; i < 64; ++i)
    names.push_back("track " + std::to_string(100 + i) + ".wav");
  // Numbers run from 100 to 163, all three digits long, so name order and numeric order agree and
  // entry i stays at index i.
  const auto files = sortedFiles(names);
  // The count equals the threshold, which still gives one shard per entry; grouping starts above
  // it.
  const auto shards = shardsOf(partition::partitionList(files, Range<int>{0, 64}, 64));
  // Stops the test on a wrong count, as the loop below indexes 64 shards.
  ASSERT_EQ(64u, shards.size());
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(files[i].getFileName().toUpperCase().toStdString(), shards[i].first);
    EXPECT_EQ((Range<int>{i, i + 1}), shards[i].second);
  }
  EXPECT_EQ("TRACK 100.WAV", shards[0].first);
  // An empty range gives no shards, even where it starts inside the listing.
  EXPECT_TRUE(partition::partitionList(files, Range<int>{5, 5}, 64).isEmpty());
}

TEST(PartitionTest, ShardsOfLongListings) {
  struct Row {
    const char* name;
    std::vector<std::string> names;  // sorted before partitioning
    Range<int> range;
    int threshold;
    Shards expected;
  };

  // 70 names from (live).wav to Zebra.mp3: six start with punctuation or a digit.
  std::vector<std::string> mixed = {"(live).wav", "01 Intro.wav", "02 Theme.wav",
                                    "_notes.txt", "Éclair.ogg",   "9 to 5.mp3"};
  Shards mixedShards = {{"<!-/, 0-9>", {0, 6}}};
  // `at` is the sorted index where the next letter's shard starts; the six names above fill 0 to
  // 5.
  int at = 6;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    const int count = letter <= 'l' ? 3 : 2;  // 12 * 3 + 14 * 2 = 64
    std::string prefix(1, letter);
    // Alternates the prefix's case by character code: 'a' is 97, giving Aa.wav, while 'b' is 98,
    // giving ba.wav. Together with the capital name added below, shards such as B mix both cases
    // and must still come out as one.
    if (letter % 2)
      prefix[0] = static_cast<char>(letter - 'a' + 'A');
    append(&mixed, run(prefix, count - 1));
    mixed.push_back(std::string(1, static_cast<char>(letter - 'a' + 'A')) + "zz.mp3");
    mixedShards.push_back(
        {std::string(1, static_cast<char>(letter - 'a' + 'A')), {at, at + count}});
    at += count;
  }
  // Replaces Zzz.mp3; it still sorts after za.wav, so the last shard stays {68, 70}.
  mixed.back() = "Zebra.mp3";

  // 70 names starting with "The ", from The Beatles to The Zombies: split at the fifth
  // character.
  std::vector<std::string> bands;
  Shards bandShards;
  at = 0;
  for (char letter = 'B'; letter <= 'Z'; ++letter) {
    const int count = letter <= 'V' ? 3 : letter < 'Z' ? 2 : 1;  // 21 * 3 + 3 * 2 + 1 = 70
    for (int i = 0; i < count; ++i)
      bands.push_back(std::string("The ") + letter + "m" + static_cast<char>('a' + i) + "s");
    // The label is the shared prefix plus the deciding character, in upper case: "THE B" covers
    // {0, 3}.
    bandShards.push_back({std::string("THE ") + letter, {at, at + count}});
    at += count;
  }
  bands.front() = "The Beatles";
  bands.back() = "The Zombies";

  // 65 Latin names, then names in Cyrillic.
  std::vector<std::string> scripts;
  Shards scriptShards;
  at = 0;
  for (char letter = 'a'; letter <= 'e'; ++letter) {
    append(&scripts, run(std::string(1, letter), 13));
    scriptShards.push_back({std::string(1, static_cast<char>(letter - 'a' + 'A')), {at, at + 13}});
    at += 13;
  }
  append(&scripts, {"Аквариум.mp3", "Кино.mp3", "Яблоко.mp3", "ясно.mp3"});
  // Five letters of 13 names fill 0 to 64; the four Cyrillic names share one shard although their
  // first letters differ.
  scriptShards.push_back({"...", {65, 69}});

  // In the prefix row "abc.wav" ends where the others go on, so it has no deciding letter and
  // falls into the punctuation and digit shard. In the case row "solo" sorts first and the third
  // character decides, leaving the three spellings of "song" together at {1, 4}.
  const std::vector<Row> rows = {
      {"punctuation, digits and letters", mixed, {0, 70}, 64, mixedShards},
      {"the same word first", bands, {0, 70}, 64, bandShards},
      {"Latin, then Cyrillic", scripts, {0, 69}, 64, scriptShards},
      {"a part of a listing", mixed, {6, 15}, 4, {{"A", {6, 9}}, {"B", {9, 12}}, {"C", {12, 15}}}},
      {"a prefix of the last name",
       {"abc.wav", "abc.wava", "abc.wavz"},
       {0, 3},
       2,
       {{"<!-/, 0-9>", {0, 1}}, {"ABC.WAVA", {1, 2}}, {"ABC.WAVZ", {2, 3}}}},
      {"case does not split",
       {"Song a", "song b", "SONG c", "solo"},
       {0, 4},
       2,
       {{"SOL", {0, 1}}, {"SON", {1, 4}}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_LE(row.range.end, static_cast<int>(row.names.size()));
    const auto files = sortedFiles(row.names);
    EXPECT_EQ(row.expected, shardsOf(partition::partitionList(files, row.range, row.threshold)));
  }
}

TEST(PartitionTest, RangesThatCannotBePartitioned) {
  const auto files = sortedFiles({"Song.wav", "song.WAV", "take.wav"});
  struct Row {
    const char* name;
    Range<int> range;
    int threshold;
    const char* error;
  };
  // Each range holds more entries than its threshold, so the one-shard-per-entry path does not
  // apply: 1 > 0, 0 > -1 and 2 > 1. The last has two entries but no character that tells them
  // apart.
  const Row rows[] = {
      {"one entry, threshold below it", {2, 3}, 0, "Can't partition very small ranges"},
      {"no entry, negative threshold", {1, 1}, -1, "Can't partition very small ranges"},
      {"names equal but for case", {0, 2}, 1, "Identical range"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new capture for each row, started before the call, lets ElementsAre demand exactly one
    // error from that row alone.
    test::LogCapture log;
    EXPECT_TRUE(partition::partitionList(files, row.range, row.threshold).isEmpty());
    EXPECT_THAT(log.messages(google::GLOG_ERROR), ::testing::ElementsAre(row.error));
  }
}

}  // namespace
}  // namespace util
}  // namespace orv
