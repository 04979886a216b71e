// The navigator's filter, volume prefixes and sorted directory listings, on real directories.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Harness.h"
#include "orv/base/Text.h"
#include "orv/util/file/VirtualFile.h"

namespace orv {
namespace util {
namespace file {
namespace {

// Checks isAudio, audioFilePatterns and eraseVolumePrefix against tables of paths, and
// isAudioOrDirectory and sortedChildren against a folder that the fixture builds anew for each
// listing test. Paths in the tables may hold {USER} and {DIR}, which expand() fills in just before
// use because both are known only at run time. sortedChildren also heeds the exit request of the
// thread it runs on, so the last test calls it from a juce::Thread.
juce::String user() { return juce::SystemStats::getLogonName(); }

// {DIR} is replaced last, so the directory's own path is not searched for {USER}. For a user
// "ann", "/media/{USER}/Backup" becomes "/media/ann/Backup".
juce::String expand(juce::String s, const juce::File& dir = {}) {
  return s.replace("{USER}", user()).replace("{DIR}", dir.getFullPathName());
}

class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::homeDirectory().getChildFile("listing");
    // Leftovers of an interrupted run would show up in the exact listings below. JUCE also reports
    // success when there is nothing to delete.
    ASSERT_TRUE(dir_.deleteRecursively());
    ASSERT_TRUE(dir_.createDirectory().wasOk());
  }
  void TearDown() override { dir_.deleteRecursively(); }

  // A failed ASSERT leaves only this helper: the test is marked as failed but goes on.
  void makeFile(const char* name) { ASSERT_TRUE(dir_.getChildFile(toJuce(name)).create().wasOk()); }
  void makeDirectory(const char* name) {
    ASSERT_TRUE(dir_.getChildFile(toJuce(name)).createDirectory().wasOk());
  }

  static std::vector<std::string> names(const juce::Array<juce::File>& files) {
    std::vector<std::string> result;
    for (const auto& f : files)
      result.push_back(f.getFileName().toStdString());
    return result;
  }

  juce::File dir_;
};

TEST(FileTypesTest, AudioFilesByExtension) {
  // Case is ignored and only the last extension counts: "a.tar.ogg" passes, "a.wav.txt" doesn't. A
  // trailing space makes a different extension.
  const std::pair<const char*, bool> rows[] = {
      {"a.aif", true},   {"a.AIFF", true},  {"a.flac", true},     {"a.m4a", true},
      {"a.Mp3", true},   {"a.ogg", true},   {"a.wav", true},      {"a.tar.ogg", true},
      {"a.wave", false}, {"a.mp4", false},  {"a.wav.txt", false}, {"wav", false},
      {"a.", false},     {"a.ogg ", false}, {"Jóga.FLAC", true},
  };
  for (const auto& [name, audio] : rows)
    EXPECT_EQ(audio, isAudio(juce::File("/music").getChildFile(toJuce(name)))) << name;
  EXPECT_EQ("*.aif;*.aiff;*.flac;*.m4a;*.mp3;*.ogg;*.wav", audioFilePatterns().toStdString());
}

TEST(FileTypesTest, VolumePrefixes) {
  struct Row {
    const char* path;
    bool diskToo;
    const char* result;
  };
  // With diskToo the disk's name goes as well and the rest stays absolute; without it the result
  // is relative and starts with that name. A path that ends at the disk is left whole when diskToo
  // is set, as nothing would remain.
  const Row rows[] = {
      {"/media/{USER}/Backup/System", true, "/System"},
      {"/media/{USER}/Backup/System", false, "Backup/System"},
      {"/media/{USER}/Backup", true, "/media/{USER}/Backup"},
      {"/media/{USER}/Backup", false, "Backup"},
      {"/run/media/{USER}/Stick/a/b.wav", true, "/a/b.wav"},
      {"/mnt/Disk/usr", true, "/usr"},
      {"/mnt/Disk/usr", false, "Disk/usr"},
      {"/mnt", true, "/mnt"},
      {"/media/someone-else/Backup/System", true, "/media/someone-else/Backup/System"},
      {"/Volumes/Backup/System", true, "/Volumes/Backup/System"},
      {"/home/{USER}/media/{USER}/x", true, "/home/{USER}/media/{USER}/x"},
  };
  for (const auto& row : rows) {
    juce::String path = expand(row.path);
    eraseVolumePrefix(&path, row.diskToo);
    // The expected text is expanded too, since rows that stay unchanged still contain the user's
    // name.
    EXPECT_EQ(expand(row.result).toStdString(), path.toStdString())
        << row.path << (row.diskToo ? " with disk" : "");
  }
}

TEST_F(ListingTest, NavigatorFilter) {
  makeFile(".DS_Store");
  makeDirectory(".hidden");
  makeFile("song.MP3");
  makeFile("notes.txt");
  makeFile("noextension");
  makeDirectory("Album");
  makeDirectory("folder.wav");
  makeDirectory("usr");
  makeDirectory("System");

  const std::pair<const char*, bool> rows[] = {
      {"{DIR}/.DS_Store", false},
      {"{DIR}/.hidden", false},
      {"{DIR}/song.MP3", true},
      {"{DIR}/notes.txt", false},
      {"{DIR}/noextension", false},
      {"{DIR}/Album", true},
      {"{DIR}/folder.wav", true},
      // System directories are hidden at the root of the disk and of mounted volumes only.
      {"{DIR}/usr", true},
      {"{DIR}/System", true},
      {"/usr", false},
      {"/etc", false},
      {"/proc", false},
      {"/home", true},
      {"/tmp", true},
      {"/media/{USER}/OrvBackup/System", false},
      {"/mnt/OrvDisk/usr", false},
      {"/media/{USER}/OrvBackup/take.flac", true},
  };
  for (const auto& [path, shown] : rows)
    EXPECT_EQ(shown, isAudioOrDirectory(juce::File(expand(path, dir_)))) << path;
}

TEST_F(ListingTest, ChildrenInNavigatorOrder) {
  for (const char* name : {"b.wav", "ABD.mp3", "abc.flac", "01 Intro.wav", ".DS_Store",
                           "readme.txt", "Éclair.ogg", "Zebra.aif"})
    makeFile(name);
  makeDirectory("_notes");
  makeDirectory("Sub");
  // As a directory it would pass the filter, so its absence from both lists shows that the listing
  // doesn't descend.
  makeDirectory("Sub/inner.wav");  // not a direct child

  juce::Array<juce::File> children;
  ASSERT_TRUE(sortedChildren(dir_, &children, isAudioOrDirectory));
  // Folders and files are mixed and case is ignored: "abc.flac" precedes "ABD.mp3", which plain
  // byte order would reverse.
  EXPECT_EQ((std::vector<std::string>{"_notes", "Éclair.ogg", "01 Intro.wav", "abc.flac", "ABD.mp3",
                                      "b.wav", "Sub", "Zebra.aif"}),
            names(children));

  // Without a filter every child is listed; what was in the array stays first.
  juce::Array<juce::File> all;
  // Sorted with the rest, "kept" would land between "b.wav" and "readme.txt"; its place at the
  // front shows that only the added entries are sorted.
  all.add(juce::File("/kept"));
  ASSERT_TRUE(sortedChildren(dir_, &all, nullptr));
  EXPECT_EQ(
      (std::vector<std::string>{"kept", ".DS_Store", "_notes", "Éclair.ogg", "01 Intro.wav",
                                "abc.flac", "ABD.mp3", "b.wav", "readme.txt", "Sub", "Zebra.aif"}),
      names(all));

  juce::Array<juce::File> none;
  // A missing folder counts as a complete, empty listing, unlike the false of a stopped one.
  EXPECT_TRUE(sortedChildren(dir_.getChildFile("missing"), &none, isAudioOrDirectory));
  EXPECT_TRUE(none.isEmpty());
}

// Lists a directory on its own thread after it has been asked to exit.
class ListingThread : public juce::Thread {
 public:
  explicit ListingThread(const juce::File& dir) : juce::Thread("listing"), dir_(dir) {}

  void run() override {
    // Waiting for the request first removes a race: three files could otherwise be listed before
    // the signal arrives.
    while (!threadShouldExit())
      wait(1);
    result_ = sortedChildren(dir_, &children_, isAudioOrDirectory);
  }

  const juce::File dir_;
  juce::Array<juce::File> children_;
  // Starts as true so that the test can't pass unless run() has stored a false.
  bool result_ = true;
};

TEST_F(ListingTest, ThreadAskedToExitStopsTheListing) {
  for (const char* name : {"c.wav", "b.wav", "a.wav"})
    makeFile(name);
  ListingThread thread(dir_);
  ASSERT_TRUE(thread.startThread());
  // Must follow startThread, which clears an earlier exit request.
  thread.signalThreadShouldExit();
  // The thread's fields have no lock, so they are read only once it has ended.
  ASSERT_TRUE(thread.waitForThreadToExit(5000));
  EXPECT_FALSE(thread.result_);
  EXPECT_TRUE(thread.children_.isEmpty());
}

}  // namespace
}  // namespace file
}  // namespace util
}  // namespace orv
