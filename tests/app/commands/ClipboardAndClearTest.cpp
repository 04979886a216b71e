// The instance commands that reach outside the track's records: loop points through the
// system clipboard, clearing stored settings (confirmed through the dialogs interface) and the
// zooms.

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>

#include "orv/app/AppSettings.pb.h"
#include "orv/app/Directories.h"
#include "orv/audio/stretch/Stretch.pb.h"
#include "orv/base/Trans.h"
#include "orv/data/Data.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/yaml/WriteYaml.h"
#include "orv/drav/commands/Command.pb.h"
#include "support/FileTree.h"
#include "support/app/WindowlessInstance.h"

namespace orv {
namespace test {
namespace {

using drav::Command;

// Drops the calling thread's power to override file permissions while it exists.
class WithoutOverride {
 public:
  WithoutOverride() { set(false); }
  ~WithoutOverride() { set(true); }

 private:
  static void set(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
      return;
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
      const unsigned bit = 1u << (capability % 32);
      if (on)
        data[capability / 32].effective |= data[capability / 32].permitted & bit;
      else
        data[capability / 32].effective &= ~bit;
    }
    ::syscall(SYS_capset, &header, data);
  }
};

class ClipboardAndClearTest : public InstanceTest {
 protected:
  juce::File trackDirectory() { return util::file::getShadowDirectory(file_); }

  // Every delivered change written, as the "writeData" thread would.
  void writeEverything() {
    pumpMessages(50);
    auto* updater = data::getDC()->updater();
    while (updater->update()) {
    }
    updater->write();
  }

  // Stops the instance and the store as the quit does.
  void quit() {
    instance_->shutdown();
    instance_.reset();
    drav::shutdown(nullptr);
    stopped_ = true;
  }

  void TearDown() override {
    if (!stopped_)
      InstanceTest::TearDown();
    gui::dialog::setDialogs(nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
  }

  // The marks of the stored loop points of `file`, "x" selected, as the store reads them.
  static std::string selectionOn(const util::file::VirtualFile& file) {
    std::string marks;
    const auto view = data::getProto<widget::waveform::Viewport>(file);
    for (const auto& point : view.loop_points().loop_point())
      marks += point.selected() ? 'x' : '.';
    return marks;
  }

  bool stopped_ = false;
};

TEST_F(ClipboardAndClearTest, PastedLoopPointsReplaceTheTracksOnlyWhenTheyMakeSense) {
  setLoops({0, 44100, 88200}, {1});
  invoke(Command::COPY_ALL_LOOP_POINTS);
  const std::string copied = juce::SystemClipboard::getTextFromClipboard().toStdString();
  EXPECT_NE(copied.find("orv.util.LoopPointList"), std::string::npos);

  auto list = [](std::initializer_list<SampleTime> times) {
    util::LoopPointList pasted;
    for (const SampleTime time : times)
      pasted.add_loop_point()->set_time(time);
    pasted.set_length(LENGTH * 2);
    return yaml::write(pasted);
  };
  const struct {
    const char* name;
    std::string text;
  } refused[] = {
      {"negative", list({-1, 1000})},
      {"unsorted", list({0, 5000, 4000})},
      {"empty", list({})},
      {"all past the end", list({LENGTH, LENGTH + 1})},
      {"100 MiB", list({0, 1000}) + std::string(100 << 20, ' ')},
      {"not YAML", "hello"},
  };
  const std::string before = viewport().SerializeAsString();
  for (const auto& c : refused) {
    lookAndFeel_.alerts = 0;
    juce::SystemClipboard::copyTextToClipboard(c.text);
    invoke(Command::PASTE_OVER_LOOP_POINTS);
    EXPECT_EQ(viewport().SerializeAsString(), before) << c.name;
    EXPECT_EQ(lookAndFeel_.alerts, 1) << c.name;
  }

  juce::SystemClipboard::copyTextToClipboard(list({0, 1000, LENGTH - 1, LENGTH + 5}));
  invoke(Command::PASTE_OVER_LOOP_POINTS);
  EXPECT_EQ(selection(), "...");
  EXPECT_EQ(viewport().loop_points().loop_point(2).time(), LENGTH - 1);
  EXPECT_EQ(viewport().loop_points().length(), LENGTH);
  invoke(Command::UNDO);
  EXPECT_EQ(selection(), ".x.");

  juce::SystemClipboard::copyTextToClipboard(copied);
  invoke(Command::PASTE_OVER_LOOP_POINTS);
  EXPECT_EQ(selection(), ".x.");
}

TEST_F(ClipboardAndClearTest, ZoomToSelectionKeepsAMarginInsideTheTrack) {
  setLoops({0, 10 * RATE, 30 * RATE}, {1});
  invoke(Command::ZOOM_TO_SELECTION);
  EXPECT_EQ(viewport().zoom().begin(), 10 * RATE - RATE);
  EXPECT_EQ(viewport().zoom().end(), 30 * RATE + RATE);
  deliver();  // no longer zoomed out: ZOOM_OUT_FULL is enabled
  EXPECT_FALSE(instance_->model_->getProperty("zoomed_out"));
  ASSERT_TRUE(invoke(Command::ZOOM_OUT_FULL));
  EXPECT_EQ(viewport().zoom().begin(), 0);
  EXPECT_EQ(viewport().zoom().end(), LENGTH);
  setLoops({0, 10 * RATE}, {0});
  invoke(Command::ZOOM_TO_SELECTION);
  EXPECT_EQ(viewport().zoom().begin(), 0);
  invoke(Command::UNDO);
  EXPECT_EQ(viewport().zoom().end(), LENGTH);
}

TEST_F(ClipboardAndClearTest, ACancelledClearChangesNothing) {
  dialogs_.confirm = false;
  invoke(Command::CLEAR_ALL_SETTINGS);
  EXPECT_EQ(dialogs_.questions, juce::StringArray("Clearing All Settings For All Tracks"));
  EXPECT_EQ(instance_->currentFile_->file().path_size(), file_.path_size());
  writeEverything();
  EXPECT_TRUE(app::getAppDirectory().isDirectory());
}

// Both clear commands ask with the information icon and the program's own button texts, in
// the user's language.
TEST_F(ClipboardAndClearTest, TheConfirmationsAreInformationBoxesInTheUsersLanguage) {
  const struct {
    app::AppSettings::Language language;
    const char* ok;
    const char* cancel;
  } languages[] = {
      {app::AppSettings::EN, "OK", "Cancel"},
      {app::AppSettings::DE, "OK", "Abbrechen"},
      {app::AppSettings::ES, "Aceptar", "Cancelar"},
  };
  dialogs_.confirm = false;
  for (const auto& l : languages) {
    SCOPED_TRACE(l.cancel);
    app::AppSettings settings;
    settings.set_language(l.language);
    data::setProto(settings, data::global(), data::NOT_UNDOABLE);
    ASSERT_TRUE(
        pumpUntil([&] { return juce::String(t_CANCEL) == juce::String::fromUTF8(l.cancel); }));
    for (const auto command :
         {Command::CLEAR_ALL_SETTINGS, Command::CLEAR_SETTINGS_FOR_THIS_TRACK}) {
      dialogs_.boxes.clear();
      invoke(command);
      ASSERT_EQ(dialogs_.boxes.size(), 1u);
      EXPECT_EQ(dialogs_.boxes[0].icon, juce::MessageBoxIconType::InfoIcon);
      EXPECT_EQ(dialogs_.boxes[0].ok, juce::String::fromUTF8(l.ok));
      EXPECT_EQ(dialogs_.boxes[0].cancel, juce::String::fromUTF8(l.cancel));
    }
  }
  EXPECT_EQ(instance_->currentFile_->file().path_size(), file_.path_size());
}

TEST_F(ClipboardAndClearTest, ClearingThisTrackRemovesItsDirectoryForGoodAndNothingElse) {
  setLoops({0, RATE}, {0});
  writeEverything();
  const juce::File other = app::getAppDirectory().getChildFile("global");
  // The "writeData" thread may be writing the records just now.
  ASSERT_TRUE(pumpUntil([this] { return trackDirectory().isDirectory(); }));
  ASSERT_TRUE(other.isDirectory());

  invoke(Command::CLEAR_SETTINGS_FOR_THIS_TRACK);
  EXPECT_TRUE(dialogs_.alerts.isEmpty());
  EXPECT_EQ(instance_->currentFile_->file().path_size(), 0);
  EXPECT_FALSE(trackDirectory().exists());
  // A late change of the track's records, the closing play state and the final writes.
  data::setProto(widget::waveform::Viewport(), file_, data::NOT_UNDOABLE);
  writeEverything();
  quit();
  EXPECT_FALSE(trackDirectory().exists());
  EXPECT_TRUE(other.isDirectory());
}

TEST_F(ClipboardAndClearTest, ClearingAllRemovesTheDataDirectoryButNotItsNeighbours) {
  const juce::File sibling = app::getCompanyDirectory().getChildFile("Neighbour/kept");
  ASSERT_TRUE(sibling.create().wasOk());
  writeEverything();
  invoke(Command::CLEAR_ALL_SETTINGS);
  EXPECT_TRUE(dialogs_.alerts.isEmpty());
  EXPECT_FALSE(app::getAppDirectory().exists());
  quit();
  EXPECT_FALSE(app::getAppDirectory().exists());
  EXPECT_TRUE(sibling.existsAsFile());
}

TEST_F(ClipboardAndClearTest, ALinkedOrUndeletableDirectoryIsReportedAndTheProgramGoesOn) {
  const juce::File data = app::getAppDirectory();
  {
    // A subdirectory that cannot be emptied.
    const juce::File locked = data.getChildFile("locked");
    ASSERT_TRUE(locked.getChildFile("file").create().wasOk());
    ASSERT_TRUE(locked.setReadOnly(true));
    {
      const WithoutOverride without;
      invoke(Command::CLEAR_ALL_SETTINGS);
    }
    locked.setReadOnly(false);
    EXPECT_EQ(dialogs_.alerts, juce::StringArray("Unable To Clear Settings"));
    EXPECT_TRUE(locked.getChildFile("file").existsAsFile());
  }
  // Still running: a command still works.
  open(track());
  dialogs_.alerts.clear();
  ASSERT_TRUE(invoke(Command::NUDGE_SPEED_UP));

  // The data directory a link: refused before anything is deleted.
  const juce::File real = test::homeDirectory().getChildFile("real-data");
  ASSERT_TRUE(data.moveFileTo(real));
  ASSERT_TRUE(real.createSymbolicLink(data, true));
  invoke(Command::CLEAR_ALL_SETTINGS);
  EXPECT_EQ(dialogs_.alerts, juce::StringArray("Unable To Clear Settings"));
  EXPECT_TRUE(real.getChildFile("locked/file").existsAsFile());
  EXPECT_EQ(instance_->currentFile_->file().path_size(), file_.path_size());
}

// Marks a file immutable while it exists: not even this process may delete it. Whether the
// file system allows it is in `set`.
class Immutable {
 public:
  explicit Immutable(const juce::File& file) : path_(file.getFullPathName().toStdString()) {
    set = change(true);
  }
  ~Immutable() {
    if (set)
      change(false);
  }
  bool set = false;

 private:
  bool change(bool on) const { return setInodeFlag(juce::File(path_), FS_IMMUTABLE_FL, on); }
  const std::string path_;
};

// A clear that fails changes nothing, whether it is refused before anything is deleted (a
// folder inside that can't be changed) or fails half-way (a file that can't be deleted):
// the user is told, the settings on disk are all there, the track stays open, later changes
// are written, and nothing is deleted at the quit; after a restart the settings are back.
TEST_F(ClipboardAndClearTest, AFailedClearChangesNothing) {
  enum Obstacle { LOCKED_FOLDER, IMMUTABLE_FILE };
  const struct {
    const char* what;
    int command;
    Obstacle obstacle;
  } cases[] = {
      {"all settings, a folder that can't be changed", Command::CLEAR_ALL_SETTINGS, LOCKED_FOLDER},
      {"this track, a folder that can't be changed", Command::CLEAR_SETTINGS_FOR_THIS_TRACK,
       LOCKED_FOLDER},
      {"all settings, a file that can't be deleted", Command::CLEAR_ALL_SETTINGS, IMMUTABLE_FILE},
      {"this track, a file that can't be deleted", Command::CLEAR_SETTINGS_FOR_THIS_TRACK,
       IMMUTABLE_FILE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    openAtHome(track());
    setLoops({0, RATE, 2 * RATE}, {1});
    writeEverything();
    const juce::File dir =
        c.command == Command::CLEAR_ALL_SETTINGS ? app::getAppDirectory() : trackDirectory();
    const juce::File viewportFile = trackDirectory().getChildFile("orv.widget.waveform.Viewport");
    const juce::File obstacle = dir.getChildFile("obstacle");
    ASSERT_TRUE(pumpUntil([&] { return viewportFile.existsAsFile(); }));
    dialogs_.alerts.clear();
    {
      ASSERT_TRUE(obstacle.getChildFile("file").create().wasOk());
      std::unique_ptr<Immutable> immutable;
      if (c.obstacle == LOCKED_FOLDER) {
        ASSERT_TRUE(obstacle.setReadOnly(true));
      } else {
        immutable = std::make_unique<Immutable>(obstacle.getChildFile("file"));
        if (!immutable->set) {
          std::cout << "The file system marks no file immutable: case skipped\n";
          ASSERT_TRUE(obstacle.deleteRecursively());
          continue;
        }
      }
      {
        const WithoutOverride without;
        invoke(c.command);
      }
      EXPECT_EQ(dialogs_.alerts, juce::StringArray("Unable To Clear Settings"));
      EXPECT_TRUE(obstacle.getChildFile("file").existsAsFile());
      obstacle.setReadOnly(false);
    }
    ASSERT_TRUE(obstacle.deleteRecursively());
    EXPECT_TRUE(data::directoriesNotWritten().isEmpty());
    ASSERT_TRUE(pumpUntil([this] {
      return instance_->currentFile_->file().path_size() == file_.path_size();
    })) << "the track did not open again";
    deliver();
    // What was deleted is written again, and so is every change from now on.
    ASSERT_TRUE(invoke(Command::NUDGE_SPEED_UP));
    const juce::File stretchFile = trackDirectory().getChildFile("orv.audio.stretch.Stretch");
    for (int pass = 0; pass < 100 && !(viewportFile.existsAsFile() && stretchFile.existsAsFile());
         ++pass)
      writeEverything();
    EXPECT_TRUE(viewportFile.existsAsFile());
    const double speed = data::getProto<audio::stretch::Stretch>(file_).time_percent();
    EXPECT_GT(speed, 100.0);
    EXPECT_TRUE(stretchFile.existsAsFile());

    restart();
    EXPECT_TRUE(viewportFile.existsAsFile());
    EXPECT_EQ(selectionOn(file_), ".x.");
    EXPECT_DOUBLE_EQ(data::getProto<audio::stretch::Stretch>(file_).time_percent(), speed);
    // Back to 100 % for the next case.
    auto stretch = data::getProto<audio::stretch::Stretch>(file_);
    stretch.set_time_percent(100);
    data::setProto(stretch, file_, data::NOT_UNDOABLE);
  }
}

// The tracks practised in earlier runs and the chosen output device are only on disk: a clear
// that fails, whatever file stands in its way, leaves every one of their files as it was, and
// after a restart their settings are all there.
TEST_F(ClipboardAndClearTest, AFailedClearKeepsTheTracksOfEarlierRuns) {
  const juce::File data = app::getAppDirectory();
  const auto folderOf = [](const juce::File& file) {
    return util::file::getShadowDirectory(util::file::toVirtualFile(file, true));
  };
  const juce::File first = track("earlier-first.wav"), second = track("earlier-second.wav");
  const juce::File device = data.getChildFile("global/AudioDevice.xml");
  const auto practise = [&](const juce::File& file, const std::vector<SampleTime>& times,
                            const std::vector<int>& selected) {
    openAtHome(file);
    setLoops(times, selected);
    writeEverything();
    const juce::File stored = folderOf(file).getChildFile("orv.widget.waveform.Viewport");
    EXPECT_TRUE(pumpUntil([&] { return stored.existsAsFile(); }));
  };
  // Two earlier runs, a track practised in each.
  practise(first, {0, RATE, 2 * RATE}, {1});
  restart();
  practise(second, {0, 3 * RATE}, {0});
  restart([&] {
    ASSERT_TRUE(device.create().wasOk());
    ASSERT_TRUE(device.replaceWithText("<DEVICESETUP deviceType=\"ALSA\"/>"));
  });
  openAtHome(track());
  writeEverything();
  ASSERT_TRUE(pumpUntil([&] { return trackDirectory().isDirectory(); }));

  const struct {
    const char* what;
    int command;
    juce::File obstacle;
  } cases[] = {
      {"all settings, a file in an earlier track's folder", Command::CLEAR_ALL_SETTINGS,
       folderOf(second).getChildFile("obstacle")},
      {"all settings, a file in the program's folder", Command::CLEAR_ALL_SETTINGS,
       data.getChildFile("global/obstacle")},
      {"all settings, a file in the open track's folder", Command::CLEAR_ALL_SETTINGS,
       trackDirectory().getChildFile("obstacle")},
      {"this track, a file in its folder", Command::CLEAR_SETTINGS_FOR_THIS_TRACK,
       trackDirectory().getChildFile("obstacle")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.obstacle.replaceWithText("in the way"));
    const auto firstBefore = fileTree(folderOf(first)), secondBefore = fileTree(folderOf(second));
    dialogs_.alerts.clear();
    {
      const Immutable immutable(c.obstacle);
      if (!immutable.set) {
        std::cout << "The file system marks no file immutable: case skipped\n";
        ASSERT_TRUE(c.obstacle.deleteFile());
        continue;
      }
      invoke(c.command);
    }
    EXPECT_EQ(dialogs_.alerts, juce::StringArray("Unable To Clear Settings"));
    EXPECT_EQ(fileTree(folderOf(first)), firstBefore);
    EXPECT_EQ(fileTree(folderOf(second)), secondBefore);
    EXPECT_EQ(device.loadFileAsString(), "<DEVICESETUP deviceType=\"ALSA\"/>");
    EXPECT_TRUE(c.obstacle.existsAsFile());
    // Nothing is left aside beside the folder.
    EXPECT_TRUE(app::getCompanyDirectory()
                    .findChildFiles(juce::File::findFilesAndDirectories, false, ".*")
                    .isEmpty());
    ASSERT_TRUE(c.obstacle.deleteFile());
    ASSERT_TRUE(pumpUntil([this] {
      return instance_->currentFile_->file().path_size() == file_.path_size();
    })) << "the track did not open again";
  }

  restart();
  EXPECT_EQ(selectionOn(util::file::toVirtualFile(first, true)), ".x.");
  EXPECT_EQ(selectionOn(util::file::toVirtualFile(second, true)), "x.");
  EXPECT_EQ(device.loadFileAsString(), "<DEVICESETUP deviceType=\"ALSA\"/>");
}

}  // namespace
}  // namespace test
}  // namespace orv
