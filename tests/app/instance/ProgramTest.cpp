// The application's program and the window title on the real instance: id names, the menu bar
// in use, the loop command's text, the recent files' names and the title for each track.

#include "orv/app/AppSettings.pb.h"
#include "orv/base/Text.h"
#include "orv/data/Copy.h"
#include "orv/drav/Components.h"
#include "orv/drav/GuiSettings.pb.h"
#include "orv/drav/commands/Command.pb.h"
#include "orv/drav/commands/DravProgram.h"
#include "orv/gui/FindTypedComponent.h"
#include "orv/music/Metadata.pb.h"
#include "orv/music/MusicFileReader.h"
#include "orv/program/JuceModelImpl.h"
#include "orv/translation/TranslationTables.h"
#include "orv/util/cd/CD.h"
#include "support/app/InstanceFixture.h"
#include "support/audio/DiscImages.h"

namespace orv {
namespace test {
namespace {

using drav::Command;

TEST(DravProgram, NamesIdsAndBankMembers) {
  const drav::DravProgram program(nullptr);
  const struct {
    int id;
    const char* name;
  } cases[] = {
      {Command::OPEN, "OPEN"},
      {Command::SELECT + 3, "SELECT:3"},
      {Command::RECENT_FILES - 1, "RECENT_FILES:-1"},
      {Command::JUMP + 14, "JUMP:14"},
      {Command::SELECT_ALL, "SELECT_ALL"},
      {Command::JUMP - 1, "JUMP:-1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(program.idToName(c.id), c.name) << c.id;
    EXPECT_EQ(program.nameToId(c.name), c.id) << c.name;
  }

  // Names that are no command, or no bank member, read as 0 and are logged.
  for (const char* bad :
       {"NO_SUCH_COMMAND", "SELECT:", "SELECT:3x", "OPEN:2", ":3", "SELECT:99999"}) {
    LogCapture log;
    EXPECT_EQ(program.nameToId(bad), 0) << bad;
    EXPECT_TRUE(
        log.contains(google::GLOG_ERROR, std::string("Didn't understand Command ID ") + bad));
  }
}

TEST(DravProgram, RecentFilesAreNamedByTitleThenAlbumThenArtist) {
  const drav::DravRecentFilesStrategy strategy;
  gui::RecentFile tagged;
  music::Metadata metadata;
  metadata.set_track_title("Song");
  metadata.set_album_title("Album");
  copy::copy(metadata, tagged.mutable_metadata_string());
  EXPECT_EQ(strategy.getDupeSuffix(tagged, true), "(Album)");
  EXPECT_EQ(strategy.getDupeSuffix(tagged, false), "");  // no artist stored
  EXPECT_EQ(strategy.getTitle(tagged), music::getTitle(metadata));

  gui::RecentFile untagged;
  untagged.mutable_file()->add_path("Music");
  untagged.mutable_file()->add_path("take 3.wav");
  EXPECT_EQ(strategy.getTitle(untagged), "take 3.wav");
  EXPECT_EQ(strategy.getRecentFileCommand(), 220000);
}

using ProgramTest = InstanceTest;

TEST_F(ProgramTest, MenuBarAndLoopCommandTextFollowTheSettingsAndTheTrack) {
  start();
  drav::DravProgram* program = instance()->program_.get();
  EXPECT_EQ(program->menuBarName(), "basic");
  drav::GuiSettings settings;
  settings.set_advanced_menus(true);
  data::setProto(settings, data::global(), data::NOT_UNDOABLE);
  EXPECT_EQ(program->menuBarName(), "advanced");

  const auto file = track("loops.wav", 2.0);
  open(file);
  const command::Command* loop =
      program::MODEL->impl()->getCommand(Command::TOGGLE_WHOLE_SONG_LOOP);
  ASSERT_NE(loop, nullptr);
  const struct {
    std::vector<bool> selected;
    const char* text;
  } cases[] = {
      {{true}, "Loop Entire Track"},
      {{false, true, false}, "Loop Entire Track"},
      {{false, false, false}, "Loop This Segment"},
      {{true, true, false}, "Loop This Segment"},
  };
  for (const auto& c : cases) {
    auto viewport = stored<widget::waveform::Viewport>(file);
    viewport.mutable_loop_points()->clear_loop_point();
    for (size_t i = 0; i < c.selected.size(); ++i) {
      auto* point = viewport.mutable_loop_points()->add_loop_point();
      point->set_time(static_cast<int64_t>(i) * 20000);
      point->set_selected(c.selected[i]);
    }
    instance()->setProto(viewport, data::NOT_UNDOABLE);
    juce::ApplicationCommandInfo info(Command::TOGGLE_WHOLE_SONG_LOOP);
    program->commandCallout(*loop, &info);
    EXPECT_EQ(info.shortName, c.text) << c.selected.size();
  }
}

// A CD track of an inserted disc image, with a record of its tags stored, though empty: its
// album is then not looked up.
util::file::VirtualFile untaggedCdTrack() {
  const util::file::VirtualFile file = insertedTrack(makeDisc("title disc", {{true, 150}}), "1");
  const juce::File record = util::file::getShadowDirectory(file).getChildFile(
      music::Metadata::default_instance().GetTypeName());
  EXPECT_TRUE(copy::copy(music::Metadata(), record));
  return file;
}

// The title is the track's tags, else its name as the user knows it (not the escaped name of
// its data directory; a CD track's number), and "(no file loaded)" in the current language
// without a track.
TEST_F(ProgramTest, TitleFollowsTheTrack) {
  start();
  const auto file = [](const juce::File& f) { return util::file::toVirtualFile(f, true); };
  const auto tagged = file(track("tagged.wav"));
  music::Metadata metadata;
  metadata.set_track_title("Tune");
  metadata.set_artist("Band");
  data::setProto(metadata, tagged, data::NOT_UNDOABLE);
  const juce::String longName = juce::String::repeatedString("long name ", 22) + ".wav";
  const struct {
    util::file::VirtualFile file;
    juce::String title;
  } cases[] = {
      {tagged, toJuce(music::getTitle(metadata))},
      {file(track("50% slower.wav")), "50% slower.wav"},
      {file(track("./~take.wav")), "~take.wav"},  // JUCE takes "~..." for a path from home
      {file(track(longName)), longName},
      {untaggedCdTrack(), "1"},
  };
  for (const auto& c : cases) {
    current()->setVirtualFile(c.file, true);
    settle();
    EXPECT_FALSE(current()->isEmpty()) << c.file.ShortDebugString();
    EXPECT_EQ(window_->getName(), c.title) << c.file.ShortDebugString();
  }
  util::cd::setDiscImages({});

  translation::setLanguage(app::AppSettings::DE);
  current()->setVirtualFile(data::noData(), true);
  settle();
  EXPECT_EQ(window_->getName(), juce::String("(keine Datei geladen)"));
  translation::setLanguage(app::AppSettings::EN);
}

// Muting the track and turning its stretch off set their properties, which disable the
// controls of the main layout bound to them: the volume slider and the speed slider.
TEST_F(ProgramTest, MuteAndStretchSetTheirPropertiesAndDisableTheirControls) {
  start();
  const auto file = track("props.wav");
  open(file);
  juce::Component* top = instance()->components_->topComponent_.get();
  juce::Component* level = gui::findComponent(top, "LevelSlider");
  juce::Component* speed = gui::findComponent(top, "SpeedSlider");
  ASSERT_NE(level, nullptr);
  ASSERT_NE(speed, nullptr);
  EXPECT_TRUE(level->isEnabled());
  EXPECT_TRUE(speed->isEnabled());

  for (const bool off : {true, false}) {
    SCOPED_TRACE(off ? "muted, no stretch" : "back on");
    audio::Gain gain;
    gain.set_mute(off);
    instance()->setProto(gain, data::NOT_UNDOABLE);
    audio::stretch::Stretch stretch = stored<audio::stretch::Stretch>(file);
    stretch.set_time_enabled(!off);
    instance()->setProto(stretch, data::NOT_UNDOABLE);
    settle();
    EXPECT_EQ(program::MODEL->getProperty("muted"), off);
    EXPECT_EQ(program::MODEL->getProperty("speed_disabled"), off);
    EXPECT_EQ(level->isEnabled(), !off);
    EXPECT_EQ(speed->isEnabled(), !off);
  }
}

}  // namespace
}  // namespace test
}  // namespace orv
