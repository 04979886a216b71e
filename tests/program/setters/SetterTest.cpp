// The commands that flip or choose a record field, through the real record store.

#include <gtest/gtest.h>

#include "orv/data/DataListener.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/UndoStack.h"
#include "orv/program/SetterListener.h"
#include "orv/util/LoopPoint.pb.h"
#include "support/program/ModelFixture.h"

namespace orv {
namespace test {
namespace {

bool perform(program::JuceModel* model, int id) {
  return model->perform(juce::ApplicationCommandTarget::InvocationInfo(id));
}

util::file::VirtualFile track(const std::string& name) {
  util::file::VirtualFile file;
  file.add_path(name);
  return file;
}

TEST_F(ModelTest, ToggleTwiceRestoresTheField) {
  build();
  data::fileBroadcaster().broadcast(track("a.wav"));
  const bool before = data::getProto<widget::waveform::WaveformProto>(data::global()).show_grid();
  perform(model_.get(), Id::TOGGLE_GRID_DISPLAY);
  EXPECT_NE(data::getProto<widget::waveform::WaveformProto>(data::global()).show_grid(), before);
  perform(model_.get(), Id::TOGGLE_GRID_DISPLAY);
  EXPECT_EQ(data::getProto<widget::waveform::WaveformProto>(data::global()).show_grid(), before);
}

TEST_F(ModelTest, SelectionWritesItsOffsetAndTicksOnlyItsItem) {
  build();
  data::fileBroadcaster().broadcast(track("a.wav"));
  perform(model_.get(), Id::SET_LANGUAGE + 2);
  EXPECT_EQ(data::getProto<app::AppSettings>(data::global()).language(), app::AppSettings::ES);
  for (int offset = 0; offset < 5; ++offset)
    EXPECT_EQ(ticked(Id::SET_LANGUAGE + offset), offset == 2) << offset;
}

TEST_F(ModelTest, FailedToggleKeepsItsValue) {
  build();
  // No track yet: the per-track write fails and must not flip the cached value.
  perform(model_.get(), Id::TOGGLE_START_STOP);
  const util::file::VirtualFile a = track("a.wav");
  program_->currentFile = a;
  data::fileBroadcaster().broadcast(a);
  perform(model_.get(), Id::TOGGLE_START_STOP);
  EXPECT_TRUE(data::getProto<audio::PlayState>(a).is_playing());
}

// Delivers the changed records to their listeners, as the record thread does.
void deliver() { data::getDC()->updater()->update(); }

bool playing(const util::file::VirtualFile& file) {
  return data::getProto<audio::PlayState>(file).is_playing();
}

// The per-track field and its tick follow the current track: each switch delivers the new
// track's value, which the next toggle inverts.
TEST_F(ModelTest, StartStopFollowsATrackSwitch) {
  build();
  const util::file::VirtualFile a = track("a.wav"), b = track("b.wav");
  const auto switchTo = [this](const util::file::VirtualFile& file) {
    program_->currentFile = file;
    data::fileBroadcaster().broadcast(file);
  };
  switchTo(a);
  perform(model_.get(), Id::TOGGLE_START_STOP);
  deliver();
  EXPECT_TRUE(playing(a));
  EXPECT_TRUE(ticked(Id::TOGGLE_START_STOP));

  switchTo(b);
  EXPECT_FALSE(ticked(Id::TOGGLE_START_STOP));
  perform(model_.get(), Id::TOGGLE_START_STOP);
  deliver();
  EXPECT_TRUE(playing(b));
  EXPECT_TRUE(playing(a));

  switchTo(a);
  perform(model_.get(), Id::TOGGLE_START_STOP);
  deliver();
  EXPECT_FALSE(playing(a));
  EXPECT_FALSE(ticked(Id::TOGGLE_START_STOP));
  EXPECT_TRUE(playing(b));
}

// Undo changes the field behind the setter's back; its delivery is what the next toggle
// inverts, before and after the delivery of the toggle's own write.
TEST_F(ModelTest, ToggleAfterUndoInvertsTheRestoredValue) {
  build();
  data::fileBroadcaster().broadcast(track("a.wav"));
  data::getDC()->undoStack()->enable();
  const auto grid = [] {
    return data::getProto<widget::waveform::WaveformProto>(data::global()).show_grid();
  };
  const bool before = grid();
  for (const bool deliverFirst : {false, true}) {
    SCOPED_TRACE(deliverFirst ? "toggle delivered before the undo" : "undo right after the toggle");
    perform(model_.get(), Id::TOGGLE_GRID_DISPLAY);
    if (deliverFirst)
      deliver();
    ASSERT_EQ(grid(), !before);
    data::getDC()->undoStack()->undoOrRedo(true);
    deliver();
    ASSERT_EQ(grid(), before);
    perform(model_.get(), Id::TOGGLE_GRID_DISPLAY);
    deliver();
    EXPECT_EQ(grid(), !before);
    data::getDC()->undoStack()->undoOrRedo(true);
    deliver();
  }
}

// A toggle whose write fails leaves the cached value as it was, so the next toggle, once the
// write can succeed, writes the same value again. No delivery comes between the two toggles:
// only the restored cache decides what the second one writes.
TEST_F(ModelTest, FailedToggleRestoresTheCachedValue) {
  data::getDC()->registrar()->registerInstance(util::LoopPointList::default_instance(), false,
                                               data::AddressProto::GLOBAL_SCOPE);
  build();
  util::LoopPointList list;
  list.add_loop_point()->set_selected(true);
  data::setProto(list, data::global(), data::NOT_UNDOABLE);
  deliver();

  // The second loop point's flag: not there yet, so the first write fails.
  program::SetterListener setter(data::Address("orv.util.LoopPointList:loop_point.1.selected"),
                                 model_.get());
  setter.initialiseLate();
  setter.toggle();
  list = data::getProto<util::LoopPointList>(data::global());
  EXPECT_EQ(list.loop_point_size(), 1);

  list.add_loop_point()->set_selected(false);
  data::setProto(list, data::global(), data::NOT_UNDOABLE);  // not delivered
  setter.toggle();
  list = data::getProto<util::LoopPointList>(data::global());
  ASSERT_EQ(list.loop_point_size(), 2);
  EXPECT_TRUE(list.loop_point(1).selected());
  EXPECT_TRUE(list.loop_point(0).selected());
}

}  // namespace
}  // namespace test
}  // namespace orv
