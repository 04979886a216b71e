// Deleting a folder whole or not at all: with anything in the way, every file in it is still
// there, byte for byte; links inside are deleted, never followed.

#include "orv/util/file/DeleteWhole.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "Harness.h"
#include "support/FileTree.h"

namespace orv {
namespace util {
namespace file {
namespace {

// A settings folder as the program leaves it: the program's records, two tracks' records, a
// cache, and a link to a file outside.
void fill(const juce::File& dir, const juce::File& outside) {
  for (const char* name : {"global/AudioDevice.xml", "global/orv.app.AppSettings",
                           "user/a.wav/orv.widget.waveform.Viewport", "user/a.wav/thumbnail.stream",
                           "user/b.wav/orv.audio.stretch.Stretch", "user/b.wav/z-last"})
    ASSERT_TRUE(dir.getChildFile(name).create().wasOk() &&
                dir.getChildFile(name).replaceWithText(juce::String("content of ") + name));
  ASSERT_TRUE(outside.createSymbolicLink(dir.getChildFile("user/link"), false));
}

TEST(DeleteWholeTest, AFolderIsDeletedWholeOrNotAtAll) {
  const juce::File outside = test::homeDirectory().getChildFile("outside.wav");
  ASSERT_TRUE(outside.replaceWithText("the user's"));
  const struct {
    const char* what;
    const char* obstacle;  // the file or folder flagged, inside the folder; null: none
    int flag;
  } cases[] = {
      {"nothing in the way", nullptr, 0},
      {"a file that can't be deleted", "user/b.wav/z-last", FS_IMMUTABLE_FL},
      {"a file that can only grow", "user/a.wav/thumbnail.stream", FS_APPEND_FL},
      {"a folder that can't change", "user/b.wav", FS_IMMUTABLE_FL},
      {"a folder that can only grow", "global", FS_APPEND_FL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const juce::File dir = test::homeDirectory().getChildFile("Fenmorrow/Dravonel");
    fill(dir, outside);
    const auto before = test::fileTree(dir);
    const juce::File obstacle = c.obstacle ? dir.getChildFile(c.obstacle) : juce::File();
    if (c.obstacle && !test::setInodeFlag(obstacle, c.flag, true)) {
      std::cout << "The file system sets no such flag here: case skipped\n";
      ASSERT_TRUE(dir.deleteRecursively());
      continue;
    }
    juce::String reason;
    const bool deleted = deleteWhole(dir, &reason);
    if (c.obstacle)
      test::setInodeFlag(obstacle, c.flag, false);
    EXPECT_EQ(deleted, c.obstacle == nullptr) << reason;
    if (deleted) {
      EXPECT_FALSE(dir.exists());
    } else {
      EXPECT_TRUE(reason.contains(c.obstacle)) << reason;
      EXPECT_TRUE(reason.endsWith("Operation not permitted")) << reason;
      EXPECT_EQ(test::fileTree(dir), before);
    }
    // Nothing aside is left beside it.
    EXPECT_EQ(dir.getParentDirectory().getNumberOfChildFiles(
                  juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
              deleted ? 0 : 1);
    EXPECT_EQ(
        dir.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories, ".*"),
        0);
    EXPECT_EQ(outside.loadFileAsString(), "the user's");
    ASSERT_TRUE(!dir.exists() || dir.deleteRecursively());
  }
}

TEST(DeleteWholeTest, WhatIsNoFolderIsNotDeleted) {
  const juce::File home = test::homeDirectory();
  const juce::File file = home.getChildFile("file");
  ASSERT_TRUE(file.replaceWithText("kept"));
  const juce::File real = home.getChildFile("real");
  ASSERT_TRUE(real.getChildFile("kept").create().wasOk());
  const juce::File link = home.getChildFile("link");
  ASSERT_TRUE(real.createSymbolicLink(link, false));

  EXPECT_TRUE(deleteWhole(home.getChildFile("not there")));
  juce::String reason;
  EXPECT_FALSE(deleteWhole(file, &reason));
  EXPECT_TRUE(reason.endsWith("it is not a folder")) << reason;
  EXPECT_FALSE(deleteWhole(link));
  EXPECT_EQ(file.loadFileAsString(), "kept");
  EXPECT_TRUE(real.getChildFile("kept").existsAsFile());
  EXPECT_TRUE(link.isSymbolicLink());
}

}  // namespace
}  // namespace file
}  // namespace util
}  // namespace orv
