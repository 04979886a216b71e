// A settings archive of the program's own taken in through IMPORT_SETTINGS: the running
// program's records stay as they are until it starts again, and then they are the archive's.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "orv/app/AppSettings.pb.h"
#include "orv/app/Directories.h"
#include "orv/base/Trans.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/ZipData.h"
#include "orv/drav/commands/Command.pb.h"
#include "support/app/WindowlessInstance.h"

namespace orv {
namespace test {
namespace {

using drav::Command;

class ImportTest : public InstanceTest {
 protected:
  // Every delivered change written, as the "writeData" thread would.
  void writeEverything() {
    pumpMessages(50);
    data::getDC()->updater()->write();
  }

  // The settings export's archive, made on a thread of its own while the message loop runs.
  juce::File exportSettings() {
    const juce::File target = homeDirectory().getChildFile("export/Settings.zip");
    target.getParentDirectory().createDirectory();
    std::atomic<bool> done{false};
    juce::File archive;
    std::thread zip([&] {
      archive = data::zipData(target);
      done = true;
    });
    const bool finished = pumpUntil([&] { return done.load(); }, 30000);
    zip.join();
    EXPECT_TRUE(finished);
    return archive;
  }

  std::string loops() const {
    std::string times;
    const auto view = viewport();
    for (const auto& point : view.loop_points().loop_point())
      times += std::to_string(point.time()) + (point.selected() ? "x " : ". ");
    return times;
  }
};

TEST_F(ImportTest, ImportedRecordsTakeOverAtTheNextStart) {
  setLoops({0, RATE}, {0});
  writeEverything();
  const std::string exported = loops();
  const juce::File archive = exportSettings();
  ASSERT_TRUE(archive.existsAsFile());

  setLoops({0, 2 * RATE, 3 * RATE}, {1});
  writeEverything();
  const std::string running = loops();
  ASSERT_NE(running, exported);

  dialogs_.chosen = archive;
  ASSERT_TRUE(invoke(Command::IMPORT_SETTINGS));
  EXPECT_EQ(dialogs_.questions, juce::StringArray("Importing Settings"));
  EXPECT_TRUE(dialogs_.alerts.isEmpty());
  // Until the restart the running program's records, in memory and in their files, stay.
  writeEverything();
  EXPECT_EQ(loops(), running);
  EXPECT_TRUE(drav::stagedSettingsDirectory().isDirectory());

  restart();
  // The archive's current track opens again, with the archive's loop points.
  ASSERT_TRUE(pumpUntil([this] { return instance_->currentFile_->file().path_size() > 0; }));
  file_ = instance_->currentFile_->file();
  EXPECT_TRUE(pumpUntil([&] { return loops() == exported; })) << loops();
  EXPECT_FALSE(drav::stagedSettingsDirectory().exists());
  EXPECT_TRUE(drav::replacedSettingsDirectory().isDirectory());
}

TEST_F(ImportTest, ACancelledImportLeavesNothingStaged) {
  dialogs_.chosen = exportSettings();
  dialogs_.confirm = false;
  invoke(Command::IMPORT_SETTINGS);
  EXPECT_EQ(dialogs_.questions, juce::StringArray("Importing Settings"));
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].icon, juce::MessageBoxIconType::InfoIcon);
  EXPECT_EQ(dialogs_.boxes[0].ok, "OK");
  EXPECT_EQ(dialogs_.boxes[0].cancel, "Cancel");
  EXPECT_FALSE(drav::stagedSettingsDirectory().exists());

  // In French the box has the French buttons.
  app::AppSettings settings;
  settings.set_language(app::AppSettings::FR);
  data::setProto(settings, data::global(), data::NOT_UNDOABLE);
  ASSERT_TRUE(pumpUntil([] { return juce::String(t_CANCEL) == "Annuler"; }));
  dialogs_.boxes.clear();
  invoke(Command::IMPORT_SETTINGS);
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].ok, "OK");
  EXPECT_EQ(dialogs_.boxes[0].cancel, "Annuler");
  EXPECT_FALSE(drav::stagedSettingsDirectory().exists());
}

}  // namespace
}  // namespace test
}  // namespace orv
