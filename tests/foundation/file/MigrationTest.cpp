// Moving an older on-disk layout into the current one, on a real tree in the data directory.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Harness.h"
#include "orv/app/Directories.h"
#include "orv/util/file/VirtualFile.h"

namespace orv {
namespace util {
namespace file {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// Every file below the application directory, by relative path, with its contents.
std::map<std::string, std::string> tree() {
  std::map<std::string, std::string> files;
  const juce::File app = app::getAppDirectory();
  for (const auto& f : app.findChildFiles(juce::File::findFiles, true, "*"))
    files[f.getRelativePathFrom(app).toStdString()] = f.loadFileAsString().toStdString();
  return files;
}

class MigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = app::getAppDirectory();
    ASSERT_TRUE(app_.deleteRecursively());
    home_ = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();
  }
  void TearDown() override { app_.deleteRecursively(); }

  // Writes `contents` to the file at `relative` below the application directory.
  void write(const juce::String& relative, const juce::String& contents) {
    const juce::File f(app_.getFullPathName() + "/" + relative);
    ASSERT_TRUE(f.getParentDirectory().createDirectory().wasOk()) << relative;
    ASSERT_TRUE(f.replaceWithText(contents, false, false, "\n")) << relative;
  }

  std::string path(const juce::String& relative) const {
    return (app_.getFullPathName() + "/" + relative).toStdString();
  }
  std::string move(const juce::String& from, const juce::String& to) const {
    return "Move " + path(from) + " to " + path(to);
  }

  juce::File app_;
  juce::String home_;  // starts with "/"
};

TEST_F(MigrationTest, OldLayoutMovesOnceAndOnlyOnce) {
  // Records of files in the user's folders under their absolute paths, program-wide files
  // directly in the application directory, and the old key presses.
  const juce::String oldHome = "volume" + home_;
  write(oldHome + "/Music/Album/01.mp3/orv.audio.Gain", "gain: 0.5\n");
  write(oldHome + "/Videos/clip.ogg/orv.audio.Gain", "gain: 2\n");
  write(oldHome + "/notes.wav/orv.audio.Stretch", "time_percent: 80\n");
  write("orv.app.AppSettings", "language: \"de\"\n");
  write("AudioDevice.xml", "<DEVICESETUP/>\n");
  write("INFO.log.20240101-101010", "old log\n");
  write("global/ERROR.log.20240101-101010", "old log\n");
  write("global/orv.drav.GuiSettings", "show_about_on_startup: false\n");
  write("volume/KeyPresses", "keys\n");

  test::LogCapture log;
  moveOldDataFiles();

  const std::map<std::string, std::string> expected = {
      {"music/Album/01.mp3/orv.audio.Gain", "gain: 0.5\n"},
      {"movies/clip.ogg/orv.audio.Gain", "gain: 2\n"},
      {"user/notes.wav/orv.audio.Stretch", "time_percent: 80\n"},
      {"global/orv.app.AppSettings", "language: \"de\"\n"},
      {"global/AudioDevice.xml", "<DEVICESETUP/>\n"},
      {"global/orv.drav.GuiSettings", "show_about_on_startup: false\n"},
      {"global/KeyboardBinding", "keys\n"},
      {"INFO.log.20240101-101010", "old log\n"},
  };
  EXPECT_EQ(expected, tree());
  EXPECT_THAT(log.messages(google::GLOG_INFO),
              UnorderedElementsAreArray({
                  move(oldHome + "/Videos", "movies"),
                  move(oldHome + "/Music", "music"),
                  move(oldHome, "user"),
                  move("AudioDevice.xml", "global/AudioDevice.xml"),
                  move("orv.app.AppSettings", "global/orv.app.AppSettings"),
                  move("volume/KeyPresses", "global/KeyboardBinding"),
              }));
  EXPECT_THAT(log.messages(google::GLOG_ERROR), IsEmpty());

  // The second start finds nothing to do.
  log.clear();
  moveOldDataFiles();
  EXPECT_EQ(expected, tree());
  EXPECT_THAT(log.messages(google::GLOG_INFO), IsEmpty());
  EXPECT_THAT(log.messages(google::GLOG_ERROR), IsEmpty());
}

TEST_F(MigrationTest, FreshInstallationGetsTheGlobalDirectoryOnly) {
  test::LogCapture log;
  moveOldDataFiles();
  EXPECT_TRUE(app_.getChildFile("global").isDirectory());
  EXPECT_EQ(1, app_.getNumberOfChildFiles(juce::File::findFilesAndDirectories));
  EXPECT_THAT(tree(), IsEmpty());
  EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(MigrationTest, ExistingDataIsNeverOverwrittenByADirectory) {
  // Both layouts hold data for the music folder: that move fails, and the old data travels on
  // with the rest of the old home directory.
  const juce::String oldHome = "volume" + home_;
  write(oldHome + "/Music/a.wav/orv.audio.Gain", "gain: 1\n");
  write("music/b.wav/orv.audio.Gain", "gain: 3\n");

  test::LogCapture log;
  moveOldDataFiles();
  const std::map<std::string, std::string> expected = {
      {"music/b.wav/orv.audio.Gain", "gain: 3\n"},
      {"user/Music/a.wav/orv.audio.Gain", "gain: 1\n"},
  };
  EXPECT_EQ(expected, tree());
  EXPECT_THAT(
      log.messages(google::GLOG_ERROR),
      ElementsAre("Couldn't move file" + path(oldHome + "/Music") + " to " + path("music")));
  EXPECT_THAT(log.messages(google::GLOG_INFO),
              ElementsAre(move(oldHome + "/Music", "music"), move(oldHome, "user")));
}

TEST_F(MigrationTest, GlobalDirectoryThatCannotBeMadeIsReported) {
  write("global", "a file where the directory belongs\n");
  test::LogCapture log;
  moveOldDataFiles();
  EXPECT_TRUE(log.contains(google::GLOG_ERROR, "Can't create directory " + path("global")));
  EXPECT_EQ("a file where the directory belongs\n",
            app_.getChildFile("global").loadFileAsString().toStdString());
}

}  // namespace
}  // namespace file
}  // namespace util
}  // namespace orv
