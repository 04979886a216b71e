// The makers of each kind of layout component, through the built-in layouts and the real
// record store.

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <set>

#include "MakersFixture.h"
#include "orv/audio/AudioSettings.pb.h"
#include "orv/audio/PlayState.pb.h"
#include "orv/audio/source/Stereo.pb.h"
#include "orv/audio/stretch/Stretch.pb.h"
#include "orv/data/UndoStack.h"
#include "orv/gui/DataSlider.h"
#include "orv/gui/Panel.h"
#include "orv/gui/Translated.h"
#include "orv/gui/proto/Component.h"
#include "orv/gui/proto/Makers.h"
#include "orv/util/Mode.pb.h"
#include "orv/util/Undo.h"

namespace orv {
namespace gui {
namespace test {
namespace {

using orv::test::pumpUntil;

// Builds components from layout records and drives them in both directions: a changed record must
// show in the component, and a click or choice must end up in the record or run a command. The
// window tests share one path: show() builds the layout in a window, open() binds the controls to
// the records of a track, and change() or deliver() passes on new values. What travels through the
// message loop is awaited with pumpUntil instead. The image test needs neither store nor window
// and calls loadButtonImages directly.
TEST(ButtonImages, AreLoadedAsTheBehaviourAndTheFlagsAsk) {
  const auto button = [](ButtonProto::Behavior behavior, const char* flags = "") {
    ButtonProto proto;
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(flags, &proto)) << flags;
    // Set after parsing, because ParseFromString clears the message first and would drop the
    // behaviour.
    proto.set_behavior(behavior);
    return proto;
  };
  const struct {
    const char* name;
    ButtonProto button;
    std::set<size_t> loaded;  // normal, over, pressed, disabled, then the same while on
  } cases[] = {
      {"ZoomOutButton", button(ButtonProto::CLICK), {0, 2}},
      {"JumpBackButton", button(ButtonProto::CLICK), {0, 2}},
      {"StartStopButton", button(ButtonProto::TOGGLE), {0, 4}},
      {"DragMode", button(ButtonProto::MODE), {0}},
      {"StartStopButton",
       button(ButtonProto::TOGGLE, "state { disabled: true } state_on { disabled: true }"),
       {0, 3, 4, 7}},
      // Asked for, but there is no such image.
      {"ZoomOutButton", button(ButtonProto::CLICK, "state { over: true }"), {0, 2}},
      {"NoSuchButton", button(ButtonProto::CLICK), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.button.ShortDebugString());
    const ButtonImages images = loadButtonImages(c.name, c.button);
    for (size_t i = 0; i < images.size(); ++i) {
      // Each slot is compared, so an image loaded without being asked for fails just like a
      // missing one. For the toggle with both disabled flags, {0, 3, 4, 7} means normal and
      // disabled while off, then normal and disabled while on.
      EXPECT_EQ(c.loaded.count(i) == 1, images[i] != nullptr) << i;
      // An SVG, drawn at the size of a command button.
      if (images[i]) {
        EXPECT_FALSE(images[i]->getDrawableBounds().isEmpty()) << i;
      }
    }
  }
}

TEST_F(MakersTest, ModeButtonsAreRadioButtonsOverTheClickMode) {
  show("ModeSelector", 156, 38);
  // Undo is enabled before the clicks, so that the step taken back at the end of the test is there
  // to find.
  data::getDC()->undoStack()->enable();
  open();
  const char* names[] = {"DragMode", "SetTimeMode", "ZoomMode", "AddLoopPointMode"};
  // One digit for each button in the order of `names`, so a single comparison shows both that the
  // right button is on and that the others are off.
  const auto on = [&] {
    std::string shown;
    for (const char* name : names)
      shown += find<juce::Button>(name)->getToggleState() ? '1' : '0';
    return shown;
  };
  EXPECT_EQ("0100", on());  // SET_TIME, the default

  const struct {
    const char* name;
    util::Mode::Action mode;
    const char* on;
  } clicks[] = {{"DragMode", util::Mode::DRAG, "1000"},
                {"AddLoopPointMode", util::Mode::DRAW_LOOP_POINTS, "0001"},
                {"ZoomMode", util::Mode::ZOOM_IN, "0010"}};
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.name);
    auto* button = find(c.name);
    window_->click(button, button->getLocalBounds().getCentre().toFloat());
    // The click has already written the record here; the buttons are compared only after deliver()
    // has passed the new mode on to them.
    EXPECT_EQ(c.mode, stored<util::Mode>().click());
    deliver();
    EXPECT_EQ(c.on, on());
  }
  // Each click is one undo step.
  util::undo();
  deliver();
  // The last click chose ZOOM_IN, so one step back leads to the mode clicked before it, not to the
  // default.
  EXPECT_EQ(util::Mode::DRAW_LOOP_POINTS, stored<util::Mode>().click());
  EXPECT_EQ("0001", on());
}

TEST_F(MakersTest, ComboBoxAndToggleShowAndWriteTheirFieldsInTheUsersLanguage) {
  show("LeftTransformPanel", 67, 120);
  open();
  auto* combo = find<juce::ComboBox>("StereoCombo");
  auto* toggle = find<juce::Button>("EnableButton");
  ASSERT_TRUE(combo && toggle);

  audio::source::StereoProto stereo;
  stereo.set_value(audio::source::StereoProto::LEFT_AND_RIGHT);
  change(stereo);
  // The id belongs to the combo box and is not a position in the list; JUCE keeps id 0 for
  // "nothing selected".
  EXPECT_EQ(4, combo->getSelectedId());
  EXPECT_EQ(juce::String("L + R"), combo->getText());
  combo->setSelectedId(2, juce::sendNotificationSync);  // as the user's choice in the popup
  // The synchronous notification above has run the combo box's listeners by now, so the record can
  // be read without pumping messages.
  EXPECT_EQ(audio::source::StereoProto::LEFT_ONLY, stored<audio::source::StereoProto>().value());

  EXPECT_TRUE(toggle->getToggleState());  // speed changes are enabled by default
  window_->click(toggle, toggle->getLocalBounds().getCentre().toFloat());
  EXPECT_FALSE(stored<audio::stretch::Stretch>().time_enabled());
  // The opposite direction: the record is switched back on from outside, and the toggle has to
  // follow without a click.
  audio::stretch::Stretch stretch;
  stretch.set_time_enabled(true);
  change(stretch);
  EXPECT_TRUE(toggle->getToggleState());

  // In German the texts read German; the toggle keeps its name.
  translation::setLanguage(app::AppSettings::DE);
  EXPECT_EQ(translated(std::string("Enable")), toggle->getButtonText());
  EXPECT_NE(juce::String("Enable"), toggle->getButtonText());
  EXPECT_EQ(juce::String("EnableButton"), toggle->getName());
  EXPECT_EQ(translated(std::string("Enable Speed Slider: Disable or enable speed changes to the "
                                   "track.")),
            toggle->getTooltip());
  EXPECT_EQ(translated(std::string("Left")), combo->getText());
  // getItemText takes a position counted from 0, not an id, so 2 is the third entry. It shows that
  // entries which aren't selected are translated too.
  EXPECT_EQ(translated(std::string("Right")), combo->getItemText(2));
  EXPECT_NE(juce::String("Right"), combo->getItemText(2));
  translation::setLanguage(app::AppSettings::EN);
  EXPECT_EQ(juce::String("Right"), combo->getItemText(2));
  EXPECT_EQ(errors(), std::vector<std::string>{});
}

// Uses a hand-made record instead of a built-in layout, so that the panel holds exactly two
// children and the values can be matched to them.
TEST_F(MakersTest, SwitcherShowsTheChildItsValueNames) {
  ComponentProto record;
  record.set_name("Switch");
  record.set_address("orv.util.Mode:click");
  record.mutable_switcher();
  auto made = makeComponent({record, model_->constants(), nullptr, model_->resizerAddress()});
  // The raw pointer stays valid after `made` is moved into root_ below, since only the ownership
  // changes hands. The fixture then destroys the window before the component it shows.
  auto* switcher = dynamic_cast<Panel*>(made.get());
  ASSERT_NE(switcher, nullptr);
  auto* first = new juce::Component("first");
  auto* second = new juce::Component("second");
  switcher->addToPanel(first);
  switcher->addToPanel(second);
  root_ = std::move(made);
  window_ = std::make_unique<orv::test::TestWindow>(root_.get(), 100, 50);
  EXPECT_TRUE(first->isVisible() && second->isVisible());  // until a value arrives
  EXPECT_EQ(first->getBounds(), switcher->getLocalBounds());
  EXPECT_EQ(second->getBounds(), switcher->getLocalBounds());

  open();  // the default, SET_TIME: 3 names no child
  const struct {
    util::Mode::Action value;
    bool first, second;
  } cases[] = {{util::Mode::NONE, true, false},
               {util::Mode::DRAG, false, true},
               {util::Mode::DRAW_LOOP_POINTS, false, false},
               {util::Mode::NONE, true, false}};
  // The value picks a child by position from 0: NONE shows the first, DRAG the second, and
  // DRAW_LOOP_POINTS is beyond both, so neither shows. Going back to NONE at the end proves that a
  // hidden child returns.
  for (const auto& c : cases) {
    util::Mode mode;
    mode.set_click(c.value);
    change(mode);
    EXPECT_EQ(c.first, first->isVisible()) << c.value;
    EXPECT_EQ(c.second, second->isVisible()) << c.value;
  }
}

TEST_F(MakersTest, SlidersGetTheirRangesAndSuffixes) {
  show("RightTransformPanelMasterTune", 300, 120);
  open();
  const struct {
    const char* name;
    double minimum, maximum, interval;
    const char* suffix;
  } cases[] = {{"SpeedSlider", 5, 200, 0.1, "%"},
               {"PitchSlider", -24, 24, 1, " semitones"},
               {"FinePitchSlider", -100, 100, 0.1, " cents"},
               {"MasterTuneSlider", -100, 100, 0.1, " cents"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* slider = find<DataSlider>(c.name);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(c.minimum, slider->slider()->getMinimum());
    EXPECT_EQ(c.maximum, slider->slider()->getMaximum());
    EXPECT_EQ(c.interval, slider->slider()->getInterval());
    EXPECT_EQ(juce::String(c.suffix), slider->slider()->getTextValueSuffix());
  }
  audio::AudioSettings settings;
  settings.set_master_tune(-12.5);
  change(settings);
  // The value lies within the slider's range and on its 0.1 step, so it must come back unchanged.
  EXPECT_EQ(-12.5, find<DataSlider>("MasterTuneSlider")->slider()->getValue());

  translation::setLanguage(app::AppSettings::DE);
  // The space before the unit is not part of the translated text: only "semitones" is looked up,
  // and the space is put in front of the result.
  EXPECT_EQ(" " + translated(std::string("semitones")),
            find<DataSlider>("PitchSlider")->slider()->getTextValueSuffix());
  // Must stay ahead of the slider made below, which logs an error of its own into the same
  // capture.
  EXPECT_EQ(errors(), std::vector<std::string>{});

  // A slider whose range comes out empty keeps a real one.
  ComponentProto record;
  record.set_name("Empty");
  record.set_address("orv.audio.AudioSettings:master_tune");
  // The limits are given as text. Both are 3 and no interval is set, which is why the message
  // reads "3 to 3 by 0".
  record.mutable_slider()->set_minimum("3");
  record.mutable_slider()->set_maximum("3");
  auto made = makeComponent({record, model_->constants(), nullptr, model_->resizerAddress()});
  auto* empty = dynamic_cast<DataSlider*>(made.get());
  ASSERT_NE(empty, nullptr);
  // Only the order of the limits is checked, not their values.
  EXPECT_LT(empty->slider()->getMinimum(), empty->slider()->getMaximum());
  EXPECT_EQ(errors(), std::vector<std::string>{"The slider Empty has no range: 3 to 3 by 0"});
}

TEST_F(MakersTest, CommandButtonsFollowTheirCommands) {
  show("TransportButtonsPanel", 400, 39);
  open();
  auto* startStop = find<juce::Button>("StartStopButton");
  auto* back = find<juce::Button>("JumpBackButton");
  ASSERT_TRUE(startStop && back);
  // The buttons carry command ids, through which both their ticks and their clicks work in the
  // rest of this test.
  EXPECT_EQ(drav::Command::TOGGLE_START_STOP, startStop->getCommandID());
  EXPECT_EQ(drav::Command::JUMP_SELECTED + 1, back->getCommandID());
  EXPECT_EQ(juce::String("Jump Back Button: Jump to the start of the previous segment."),
            back->getTooltip());

  // Ticked while playing.
  audio::PlayState playing;
  playing.set_is_playing(true);
  change(playing);
  // The tick doesn't have to be there when change() returns, so the test pumps messages until it
  // appears.
  EXPECT_TRUE(pumpUntil([startStop] { return startStop->getToggleState(); }));
  playing.set_is_playing(false);
  change(playing);
  EXPECT_TRUE(pumpUntil([startStop] { return !startStop->getToggleState(); }));

  // A click runs the command.
  const int before = program_->calls(drav::Command::JUMP_SELECTED + 1);
  window_->click(back, back->getLocalBounds().getCentre().toFloat());
  EXPECT_TRUE(
      pumpUntil([&] { return program_->calls(drav::Command::JUMP_SELECTED + 1) == before + 1; }));
}

}  // namespace
}  // namespace test
}  // namespace gui
}  // namespace orv
