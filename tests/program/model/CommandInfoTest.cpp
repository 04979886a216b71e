// Command information: enabled and ticked states from the properties and the setters' fields,
// recent-file names, and the refreshes that follow a property change.

#include <gtest/gtest.h>

#include "support/program/ModelFixture.h"

namespace orv {
namespace test {
namespace {

// Counts the menu bar's and the command manager's change notices.
class RefreshCounter : public juce::MenuBarModel::Listener,
                       public juce::ApplicationCommandManagerListener {
 public:
  void menuBarItemsChanged(juce::MenuBarModel*) override { ++menus; }
  void menuCommandInvoked(juce::MenuBarModel*,
                          const juce::ApplicationCommandTarget::InvocationInfo&) override {}
  void applicationCommandInvoked(const juce::ApplicationCommandTarget::InvocationInfo&) override {}
  void applicationCommandListChanged() override { ++commands; }

  int menus = 0;
  int commands = 0;
};

// Runs the message loop until every message posted so far, and those they post in turn a few
// levels deep, has been handled.
void drainMessages() {
  bool done = false;
  // A std::function, not auto, because the lambda has to call itself. The inner lambda copies
  // depth, since the argument is gone by the time the message runs, but refers to post and done,
  // which live until the wait below ends.
  std::function<void(int)> post = [&](int depth) {
    juce::MessageManager::callAsync([&, depth] {
      if (depth)
        post(depth - 1);
      else
        done = true;
    });
  };
  // Depth 3 makes four messages, 3, 2, 1 and 0, each posted only when the one before it runs. The
  // last sets done, so a refresh that posts further messages gets its turns first.
  post(3);
  ASSERT_TRUE(pumpUntil([&] { return done; }));
}

TEST_F(ModelTest, PropertiesDisableItems) {
  build();
  // Never set: enabled.
  EXPECT_FALSE(disabled(Id::OPEN_PREVIOUS_FILE));
  EXPECT_FALSE(disabled(Id::ADD_LOOP_POINT));
  // This property disables adding a loop point but leaves CLEAR_LOOPS alone.
  model_->setProperty("time_is_close_to_loop_point", true);
  EXPECT_TRUE(disabled(Id::ADD_LOOP_POINT));
  EXPECT_FALSE(disabled(Id::CLEAR_LOOPS));
  model_->setProperty("empty", true);
  // The braces turn plain enumerators into int, so that the list has one element type together
  // with the sum Id::JUMP + 14.
  for (const int id :
       {int{Id::CLEAR_LOOPS}, Id::JUMP + 14, int{Id::TOGGLE_START_STOP}, int{Id::SELECT_ALL}})
    EXPECT_TRUE(disabled(id)) << id;
  EXPECT_FALSE(disabled(Id::OPEN));
  // ADD_LOOP_POINT depends on both properties: it stays disabled while "empty" is still true and
  // comes back only once both are false.
  model_->setProperty("time_is_close_to_loop_point", false);
  EXPECT_TRUE(disabled(Id::ADD_LOOP_POINT));
  model_->setProperty("empty", false);
  EXPECT_FALSE(disabled(Id::ADD_LOOP_POINT));
}

TEST_F(ModelTest, OnlyAChangedPropertyRefreshes) {
  build();
  RefreshCounter counter;
  model_->addListener(&counter);
  model_->commandManager().addListener(&counter);

  EXPECT_TRUE(model_->setProperty("muted", true));
  // The notices arrive through the message loop, not inside setProperty, so the test has to wait
  // for them.
  ASSERT_TRUE(pumpUntil([&] { return counter.menus == 1 && counter.commands == 1; }));
  EXPECT_FALSE(model_->setProperty("muted", true));
  // A property that was never set counts as false, so setting it to false is no change.
  EXPECT_FALSE(model_->setProperty("never_set", false));
  // Checking at once would pass even if a needless refresh were still in the queue. Draining first
  // gives it time to be counted.
  drainMessages();
  EXPECT_EQ(counter.menus, 1);
  EXPECT_EQ(counter.commands, 1);
  EXPECT_TRUE(model_->getProperty("muted"));

  // The counter is local while the model belongs to the fixture and lives longer, so both
  // registrations must end here.
  model_->commandManager().removeListener(&counter);
  model_->removeListener(&counter);
}

TEST_F(ModelTest, SelectionSetterTicksTheMemberOfTheFieldsValue) {
  build();
  audio::AudioSettings settings;
  // Two values in turn show that the tick moves: with 2 stored only offset 2 is ticked, then with
  // 1 only offset 1.
  for (const int format : {2, 1}) {
    settings.set_file_type_for_save(static_cast<audio::AudioSettings::FileType>(format));
    data::setProto(settings, data::global(), data::NOT_UNDOABLE);
    for (int offset = 0; offset < 4; ++offset)
      EXPECT_EQ(ticked(Id::SET_EXPORT_FORMAT + offset), offset == format) << format << offset;
  }
  app::AppSettings app;
  app.set_language(app::AppSettings::ES);
  data::setProto(app, data::global(), data::NOT_UNDOABLE);
  // Of the five offsets only 2, the one for ES, may be ticked.
  for (int offset = 0; offset < 5; ++offset)
    EXPECT_EQ(ticked(Id::SET_LANGUAGE + offset), offset == 2) << offset;
  EXPECT_EQ(errors(), std::vector<std::string>());
}

TEST_F(ModelTest, ToggleSetterTicksFromProgramWideAndTrackRecords) {
  // Nothing has been stored yet, so the tick comes from the field's default.
  build();
  // The schema's default is true.
  EXPECT_TRUE(ticked(Id::TOGGLE_GRID_DISPLAY));
  widget::waveform::WaveformProto waveform;
  waveform.set_show_grid(false);
  data::setProto(waveform, data::global(), data::NOT_UNDOABLE);
  EXPECT_FALSE(ticked(Id::TOGGLE_GRID_DISPLAY));

  util::file::VirtualFile a, b;
  a.set_type(util::file::VirtualFile::MUSIC);
  a.add_path("a.wav");
  b = a;
  b.set_path(0, "b.wav");
  audio::PlayState playing;
  playing.set_is_playing(true);
  // The play state is stored under file a, not program-wide. The tick follows the program's
  // current file: a has a record that says playing, b has none and reads as not playing.
  data::setProto(playing, a, data::NOT_UNDOABLE);
  program_->currentFile = a;
  EXPECT_TRUE(ticked(Id::TOGGLE_START_STOP));
  program_->currentFile = b;
  EXPECT_FALSE(ticked(Id::TOGGLE_START_STOP));
  EXPECT_EQ(errors(), std::vector<std::string>());
}

TEST_F(ModelTest, RecentFilesAreNamedFromTheStoredList) {
  build();
  gui::RecentFiles files;
  for (const char* name : {"x", "y", "z"}) {
    gui::RecentFile* file = files.add_file();
    file->mutable_file()->set_type(util::file::VirtualFile::MUSIC);
    file->mutable_file()->add_path(name);
    // x and z share a title and y has its own, so only the first and third names below need an
    // addition in brackets to tell them apart.
    file->set_metadata_string(std::string(name) == "y" ? "Other" : "Title");
  }
  data::setProto(files, data::global(), data::NOT_UNDOABLE);
  EXPECT_EQ(name(Id::RECENT_FILES), "Title (first)");
  EXPECT_EQ(name(Id::RECENT_FILES + 1), "Other");
  EXPECT_EQ(name(Id::RECENT_FILES + 2), "Title (z)");
  // Three files are stored, so index 3 is the first past the end. It gets the placeholder name, as
  // does an index far beyond it.
  EXPECT_EQ(name(Id::RECENT_FILES + 3), "(missing file)");
  EXPECT_EQ(name(Id::RECENT_FILES + 30), "(missing file)");
}

}  // namespace
}  // namespace test
}  // namespace orv
