// Directory items: display names, listing in name order with the navigator's filter, shards
// past 64 entries, the queue of the "directory" thread, and bookmarks that come and go.

#include "TreeFixture.h"

namespace orv {
namespace test {
namespace {

using widget::tree::NodeDesc;
using widget::tree::Shard;

// Builds the record by hand and puts nothing on disk, so the names tested below come from the
// path's last element alone.
VirtualFile fileNamed(const char* name) {
  VirtualFile file;
  file.set_type(VirtualFile::USER);
  file.add_path("music");
  file.add_path(name);
  return file;
}

// The number goes only if enough is left once the suffix is off: "01 Intro" drops 3 characters and
// keeps 5, while "1 A" would drop 2 and keep 1, so it stays whole. Suffixes match by case, which
// is why "Song.MP3" keeps its own.
TEST(NodeName, FilesLoseSuffixAndTrackNumberDirectoriesKeepTheirName) {
  const struct {
    const char* file;
    bool directory;
    const char* shown;
  } cases[] = {
      {"01 Intro.mp3", false, "Intro"},
      {"1 A.wav", false, "1 A"},  // what stays would be shorter than what goes
      {"Song.MP3", false, "Song.MP3"},
      {"Take.aif", false, "Take"},
      {"  12   Long name.wav", false, "Long name"},
      {"01 Live", true, "01 Live"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<Node> node;
    // The record is of type USER either way, so the class built here is all that decides whether
    // "01 Live" keeps its number.
    if (c.directory)
      node = std::make_unique<Directory>(NodeDesc(), fileNamed(c.file));
    else
      node = std::make_unique<Node>(NodeDesc(), fileNamed(c.file));
    EXPECT_EQ(node->name(), juce::String(c.shown)) << c.file;
  }
  EXPECT_EQ(Node(NodeDesc(), fileNamed("01 Intro.mp3"), "Given").name(), "Given");
  EXPECT_EQ(Node(NodeDesc(), fileNamed("x.mp3")).getItemHeight(), 22);
}

TEST_F(TreeTest, ListsAudioAndDirectoriesInNameOrder) {
  // Listed without regard to case and by file name, not by the name shown: "01 Intro.flac" comes
  // before "A.mp3" although it shows as "Intro.flac". Plain byte order would put "Zed" before "b".
  // The text file and both dot entries must drop out.
  const auto dir = makeDirectory("mixed", {"b.wav", "A.mp3", "_notes/", "01 Intro.flac",
                                           "notes.txt", ".hidden.mp3", ".git/", "Zed/"});
  showTree();
  bookmark({dir});
  ASSERT_TRUE(poll(1));
  auto* item = dynamic_cast<Directory*>(child(top(), 0));
  ASSERT_NE(item, nullptr);
  // No directory thread has been started, so the item stays queued until the test calls
  // Root::run() itself.
  EXPECT_TRUE(item->isRequested());
  EXPECT_EQ(item->textColorIndex(), 1) << "queued items show as processing";

  // One call lists one directory and returns whether more are waiting; false here means that the
  // bookmark was the only one.
  EXPECT_FALSE(Root::run());
  ASSERT_TRUE(listed(item));
  EXPECT_EQ(names(item), juce::StringArray({"_notes", "Intro.flac", "A", "b", "Zed"}));
  EXPECT_NE(dynamic_cast<Directory*>(child(item, 0)), nullptr);
  EXPECT_EQ(dynamic_cast<Directory*>(child(item, 1)), nullptr);
  EXPECT_EQ(child(item, 3)->file().path(child(item, 3)->file().path_size() - 1), "b.wav");
}

TEST_F(TreeTest, SixtyFourEntriesShowDirectlyMoreAsFilledShards) {
  for (const int count : {64, 65}) {
    SCOPED_TRACE(count);
    juce::StringArray entries;
    // The letter repeats every five entries, as in "a0", "b1" and "a5", so 65 entries give five
    // initials with 13 names each.
    for (int i = 0; i < count; ++i)
      entries.add(juce::String::charToString(juce::juce_wchar('a' + i % 5)) + juce::String(i) +
                  ".mp3");
    // This item is in no tree and bypasses the queue: computeChildren() is called directly and its
    // sub-items are read straight after, without pumping messages.
    Directory item(NodeDesc(), util::file::toVirtualFile(
                                   makeDirectory("long" + juce::String(count), entries), true));
    item.computeChildren();
    if (count == 64) {
      ASSERT_EQ(item.getNumSubItems(), 64);
      for (int i = 0; i < 64; ++i)
        EXPECT_EQ(dynamic_cast<Shard*>(item.getSubItem(i)), nullptr);
      continue;
    }
    EXPECT_EQ(names(&item), juce::StringArray({"A", "B", "C", "D", "E"}));
    int total = 0;
    for (int i = 0; i < item.getNumSubItems(); ++i) {
      auto* shard = dynamic_cast<Shard*>(item.getSubItem(i));
      ASSERT_NE(shard, nullptr);
      EXPECT_EQ(shard->getNumSubItems(), 13);
      // Five shards of 13 add up to 65 again, so no entry is lost at a shard's edge or put into
      // two.
      total += shard->getNumSubItems();
    }
    EXPECT_EQ(total, 65);
  }
}

// Listing goes one level ahead of what is open: the open outer directory has its sub-directory
// queued, and that one is listed but neither opened nor marked visited.
TEST_F(TreeTest, OpeningMarksVisitedAndListsSubDirectoriesOfAnOpenDirectory) {
  const auto dir = makeDirectory("outer", {"inner/", "x.mp3"});
  dir.getChildFile("inner/a.mp3").create();
  dir.getChildFile("inner/note.txt").create();
  showTree();
  bookmark({dir});
  ASSERT_TRUE(poll(1));
  auto* outer = dynamic_cast<Directory*>(child(top(), 0));
  ASSERT_FALSE(outer->getVisitedFile().exists());

  // A click on the name opens the directory while it still waits for its listing.
  window_->click(componentOf(outer), {5, 10});
  EXPECT_TRUE(outer->isOpen());
  EXPECT_TRUE(outer->getVisitedFile().existsAsFile());
  EXPECT_EQ(Directory::queued(), 1) << "a directory is queued once";

  EXPECT_TRUE(Root::run()) << "the open directory's sub-directory was queued";
  // Root::run() was called on the test's own thread, so the outer items are attached when it
  // returns and can be read without waiting.
  auto* inner = dynamic_cast<Directory*>(child(outer, 0));
  ASSERT_NE(inner, nullptr);
  EXPECT_TRUE(inner->isRequested());
  EXPECT_FALSE(Root::run());
  ASSERT_TRUE(listed(inner));
  EXPECT_FALSE(inner->isOpen());
  EXPECT_EQ(names(inner), juce::StringArray({"a"}));
  EXPECT_FALSE(inner->getVisitedFile().exists());
}

TEST_F(TreeTest, QueuedDirectoriesAreListedBackToBackThenALaterOneWithinAPeriod) {
  std::vector<std::unique_ptr<Directory>> items;
  for (int i = 0; i < 10; ++i) {
    // Held by pointer, so that the growing vector never moves a Directory that is already queued.
    items.push_back(std::make_unique<Directory>(
        NodeDesc(),
        util::file::toVirtualFile(makeDirectory("q" + juce::String(i), {"t.mp3"}), true)));
    items.back()->requestChildren();
  }
  EXPECT_EQ(Directory::queued(), 10);
  // Ten are queued: the first nine calls each leave something waiting, the tenth takes the last
  // one and returns false, and an eleventh finds nothing to do.
  for (int i = 0; i < 9; ++i)
    EXPECT_TRUE(Root::run()) << i;
  EXPECT_FALSE(Root::run());
  EXPECT_FALSE(Root::run()) << "an empty queue";
  for (const auto& item : items)
    EXPECT_EQ(item->getNumSubItems(), 1);

  // With the thread waiting on an empty queue, a bookmark's listing comes within a period.
  showTree();
  startDirectoryThread();
  std::vector<juce::File> places;
  for (int i = 0; i < 10; ++i)
    places.push_back(makeDirectory("b" + juce::String(i), {"t.mp3"}));
  bookmark(places);
  ASSERT_TRUE(poll(10));
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(listed(dynamic_cast<Directory*>(child(top(), i))));
  // bookmark() stores a whole new list, so the ten earlier places have to be in it again for the
  // poll to find eleven items.
  places.push_back(makeDirectory("later", {"t.mp3"}));
  bookmark(places);
  ASSERT_TRUE(poll(11));
  // The limit is 5000 instead of the usual 10000, against the 1000 that startDirectoryThread()
  // hands to the Looper.
  EXPECT_TRUE(listed(dynamic_cast<Directory*>(child(top(), 10)), 5000));
}

TEST_F(TreeTest, RemovingABookmarkKeepsTheOthersItemsOpenStateAndListings) {
  const auto a = makeDirectory("A", {"a.mp3"});
  const auto b = makeDirectory("B", {"b.mp3"});
  const auto c = makeDirectory("C", {"c.mp3"});
  showTree();
  bookmark({a, b, c});
  ASSERT_TRUE(poll(3));
  // The call that returns false has still listed the last directory, so all three have their items
  // once this loop ends.
  while (Root::run()) {
  }
  Node* itemA = child(top(), 0);
  Node* itemC = child(top(), 2);
  itemA->setOpen(true);
  itemC->setOpen(true);
  Node* songA = child(itemA, 0);

  bookmark({a, c});
  ASSERT_TRUE(poll(2));
  // Compares pointers, not names: the items must be the same objects, with C merely moving from
  // index 2 to index 1. Items rebuilt under the same names would lose their open state and their
  // listings.
  EXPECT_EQ(child(top(), 0), itemA);
  EXPECT_EQ(child(top(), 1), itemC);
  EXPECT_TRUE(itemA->isOpen());
  EXPECT_TRUE(itemC->isOpen());
  EXPECT_EQ(child(itemA, 0), songA);
  EXPECT_EQ(names(itemC), juce::StringArray({"c"}));

  bookmark({});
  EXPECT_TRUE(poll(0));
}

TEST_F(TreeTest, ABookmarkThatIsNoDirectoryIsAPlainItem) {
  const auto dir = makeDirectory("plain", {"song.mp3"});
  showTree();
  bookmark({dir.getChildFile("song.mp3"), places_.getChildFile("gone")});
  ASSERT_TRUE(poll(2));
  int plain = 0;
  // Counts over both items, so the test does not depend on the order in which the song and the
  // missing place appear.
  for (int i = 0; i < 2; ++i)
    plain += child(top(), i)->isDirectory() ? 0 : 1;
  EXPECT_EQ(plain, 2);
}

}  // namespace
}  // namespace test
}  // namespace orv
