// The commands that flip or choose a record field, through the real record store.

#include <gtest/gtest.h>

#include "../model/ModelFixture.h"
#include "orv/data/DataListener.h"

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

}  // namespace
}  // namespace test
}  // namespace orv
