// The GUI listener on the real instance: the tooltip window that follows the settings, and the
// property that tells the menus whether the track has more than one segment.

#include "orv/drav/GuiListener.h"
#include "orv/drav/GuiSettings.pb.h"
#include "orv/drav/commands/Command.pb.h"
#include "orv/program/JuceModel.h"
#include "support/app/InstanceFixture.h"

namespace orv {
namespace test {
namespace {

using GuiListenerTest = InstanceTest;

// Each switch-on makes one tooltip window, which a further delivery with tooltips still on
// keeps, and each switch-off deletes it.
TEST_F(GuiListenerTest, OneTooltipWindowPerSwitchOn) {
  start();
  drav::GuiListener* listener = instance()->guiListener_.get();
  drav::GuiSettings settings = data::getProto<drav::GuiSettings>(data::global());
  const auto store = [&](bool tooltips, bool helpPane) {
    settings.set_show_tooltips(tooltips);
    settings.set_show_help_pane(helpPane);
    data::setProto(settings, data::global(), data::NOT_UNDOABLE);
    settle();
  };

  store(true, false);
  const juce::Component::SafePointer<juce::TooltipWindow> first(listener->tooltipWindow());
  ASSERT_NE(first.getComponent(), nullptr);
  store(true, true);  // on again: the help pane alone changed
  EXPECT_TRUE(listener->showHelpPane());
  EXPECT_EQ(listener->tooltipWindow(), first.getComponent());

  store(false, true);
  EXPECT_EQ(listener->tooltipWindow(), nullptr);
  EXPECT_EQ(first.getComponent(), nullptr) << "the window was not deleted";

  store(true, false);
  EXPECT_NE(listener->tooltipWindow(), nullptr);
  EXPECT_FALSE(listener->showHelpPane());
}

// "one_or_fewer_segments" follows the track's loop points, and with it the command that loops
// the current segment alone is disabled.
TEST_F(GuiListenerTest, OneOrFewerSegmentsFollowsTheLoopPoints) {
  start();
  const auto file = track("segments.wav", 2.0);
  open(file);
  const auto loopDisabled = [] {
    juce::ApplicationCommandInfo info(drav::Command::TOGGLE_WHOLE_SONG_LOOP);
    program::MODEL->getCommandInfo(drav::Command::TOGGLE_WHOLE_SONG_LOOP, info);
    return (info.flags & juce::ApplicationCommandInfo::isDisabled) != 0;
  };
  // A new track has one loop point.
  EXPECT_TRUE(program::MODEL->getProperty("one_or_fewer_segments"));
  EXPECT_TRUE(loopDisabled());

  for (const int points : {2, 1, 3}) {
    SCOPED_TRACE(points);
    auto viewport = stored<widget::waveform::Viewport>(file);
    viewport.mutable_loop_points()->clear_loop_point();
    for (int i = 0; i < points; ++i)
      viewport.mutable_loop_points()->add_loop_point()->set_time(i * 20000);
    instance()->setProto(viewport, data::NOT_UNDOABLE);
    settle();
    EXPECT_EQ(program::MODEL->getProperty("one_or_fewer_segments"), points < 2);
    EXPECT_EQ(loopDisabled(), points < 2);
  }
}

}  // namespace
}  // namespace test
}  // namespace orv
