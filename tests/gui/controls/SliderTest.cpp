/*
 * Tests a slider bound to one field of a data record, in both directions: a change of the record
 * must show on the slider, and a drag, a set value or a typed one must reach the record. The
 * fixture registers the record, gives it a start value and puts the slider in a window; at() then
 * turns values into mouse positions and stored() reads the field back. On this base the tests
 * check snapping to the detent, editing in the text box, and how a drag groups into undo steps.
 */
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "orv/app/Directories.h"
#include "orv/data/Data.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataMap.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/Global.h"
#include "orv/data/Proto.h"
#include "orv/data/UndoStack.h"
#include "orv/data/proto/TestData.pb.h"
#include "orv/gui/DataSlider.h"
#include "orv/gui/SimpleLabel.h"
#include "orv/translation/TranslationTables.h"
#include "orv/util/MessageMaker.h"
#include "orv/util/Undo.h"
#include "support/gui/GuiTest.h"
#include "support/store/FreshStore.h"

namespace orv {
namespace gui {
namespace {

using orv::test::TestWindow;
using proto::test::TestData3;

// A data slider over 5 to 200, detent 100 of radius 0.008 (1.56 pixels), bound to the
// program-wide test record's double, which starts at 50, in a window; the undo stack records.
class DataSliderTest : public testing::Test {
 protected:
  // The record is registered before its data is fetched, and filled before the slider is made, so
  // the slider starts from 50. Undo recording begins after the start value is in, which leaves the
  // history empty for the tests.
  void SetUp() override {
    orv::test::freshStore();
    data::getDC()->registrar()->registerInstance(TestData3::default_instance(), false,
                                                 data::AddressProto::GLOBAL_SCOPE);
    data_ =
        data::getDC()->map()->getData(TestData3::default_instance().GetTypeName(), data::global());
    TestData3 start;
    start.set_test_double(50);
    data::setProto(start, data_, data::NOT_UNDOABLE);
    data::getDC()->updater()->update();
    data::getDC()->undoStack()->enable();

    slider_ = std::make_unique<DataSlider>("Gain", "Level", "Loudness",
                                           data::Address("orv.proto.test.TestData3:test_double"),
                                           45, 80, 16);
    auto* slider = slider_->slider();
    slider->setRange(5, 200, 0);
    slider->setDetent(100);
    slider->setDetentRadius(0.008f);
    slider_->initialiseLate();
    window_ = std::make_unique<TestWindow>(slider_.get(), 445, 24);
  }

  void TearDown() override {
    // Taken down in reverse order: the window shows the slider, and the slider is bound to the
    // data store.
    window_.reset();
    slider_.reset();
    data::deleteDC();
  }

  DetentSlider* slider() const { return slider_->slider(); }
  double stored() const { return data::getProto<TestData3>(data_).test_double(); }

  // The point of the slider's track where `value` lies, moved `offset` pixels along it.
  juce::Point<float> at(double value, float offset = 0) const {
    return {slider()->getPositionOfValue(value) + offset, slider()->getHeight() / 2.0f};
  }

  data::Data* data_ = nullptr;
  std::unique_ptr<DataSlider> slider_;
  std::unique_ptr<TestWindow> window_;
};

TEST_F(DataSliderTest, ShowsTheFieldAndItsParts) {
  EXPECT_EQ(50, slider()->getValue());
  EXPECT_EQ(juce::String("Gain.slider"), slider()->getName());
  EXPECT_EQ(juce::String("Gain.caption"), slider_->caption()->getName());
  EXPECT_EQ(juce::String("Level"), slider_->caption()->getText());
  EXPECT_EQ(juce::Rectangle<int>(0, 0, 45, 24), slider_->caption()->getBounds());
  EXPECT_EQ(juce::Rectangle<int>(45, 0, 400, 24), slider()->getBounds());
  EXPECT_EQ(juce::Slider::TextBoxLeft, slider()->getTextBoxPosition());
  EXPECT_TRUE(slider()->isTextBoxEditable());

  TestData3 changed;
  changed.set_test_double(75);
  data::setProto(changed, data_, data::NOT_UNDOABLE);
  data::getDC()->updater()->update();
  EXPECT_EQ(75, slider()->getValue());
  EXPECT_EQ(75, stored());  // shown, not written back
  // A slider that answered the record's change with an undoable write of its own would leave a
  // step here.
  EXPECT_FALSE(data::getDC()->undoStack()->canUndo());

  // A language change shows the caption and the tooltip anew.
  translation::setLanguage(app::AppSettings::EN);
  EXPECT_EQ(juce::String("Level"), slider_->caption()->getText());
  EXPECT_EQ(juce::String("Loudness"), slider()->getTooltip());
  EXPECT_EQ(juce::String("Loudness"), slider_->caption()->getTooltip());
  EXPECT_EQ(juce::String("Loudness"), slider_->getTooltip());
}

// The label keeps its name for finding it, but never shows it: that is no text for the user.
TEST_F(DataSliderTest, AnEmptyCaptionShowsNothing) {
  DataSlider bare("Bare", "", "", data::Address("orv.proto.test.TestData3:test_double"), 45, 80,
                  16);
  EXPECT_EQ(juce::String("Bare.caption"), bare.caption()->getName());
  EXPECT_EQ(juce::String(), bare.caption()->getText());
  // A language change sets the caption again, and that must not bring the name back.
  translation::setLanguage(app::AppSettings::DE);
  EXPECT_EQ(juce::String(), bare.caption()->getText());
  translation::setLanguage(app::AppSettings::EN);
  EXPECT_EQ(juce::String(), bare.caption()->getText());
}

TEST_F(DataSliderTest, DraggingSnapsToTheDetentWithinItsRadius) {
  // Offsets are in pixels from the detent, on both sides of the 1.56 pixel radius: 1.5 still
  // snaps, 1.62 does not.
  const struct {
    float offset;
    bool snaps;
  } cases[] = {{0, true},      {1.0f, true},    {-1.0f, true}, {1.5f, true}, {-1.5f, true},
               {1.62f, false}, {-1.62f, false}, {2.0f, false}, {6.0f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    // Each case starts well away from the detent, so the drag has to arrive at it.
    window_->mouseDown(slider(), at(150));
    EXPECT_NEAR(150, slider()->getValue(), 0.5);
    window_->mouseDrag(slider(), at(100, c.offset));
    if (c.snaps) {
      EXPECT_EQ(100, slider()->getValue());
    } else {
      EXPECT_NE(100, slider()->getValue());
      // The range of 195 over about 300 pixels is 0.65 a pixel: at 6 pixels the value may be 3.9
      // away, plus 0.5 of slack, so 4.4.
      EXPECT_NEAR(100, slider()->getValue(), 195.0 / 300 * std::abs(c.offset) + 0.5);
    }
    // Checked before the button is released, so the write must happen during the drag.
    EXPECT_EQ(slider()->getValue(), stored());
    window_->mouseUp(slider(), at(100, c.offset));
  }
}

TEST_F(DataSliderTest, SettingOrTypingAValueNeverSnaps) {
  // 100.5 is less than a pixel from the detent, where a drag would snap to 100.
  slider()->setValue(100.5, juce::sendNotificationSync);
  EXPECT_EQ(100.5, slider()->getValue());
  EXPECT_EQ(100.5, stored());

  // The text box, clicked and typed into.
  auto* box = dynamic_cast<juce::Label*>(slider()->getChildComponent(0));
  // The text box is found by its type, so its place among the children does not matter.
  for (int i = 0; !box && i < slider()->getNumChildComponents(); ++i)
    box = dynamic_cast<juce::Label*>(slider()->getChildComponent(i));
  ASSERT_NE(nullptr, box);
  window_->click(box, {5, 5});
  ASSERT_TRUE(orv::test::pumpUntil([box] { return box->getCurrentTextEditor() != nullptr; }));
  ASSERT_TRUE(window_->focus(box->getCurrentTextEditor()));
  // Selects the old text, so that typing replaces it.
  window_->press(juce::KeyPress('a', juce::ModifierKeys::commandModifier, 0));
  window_->type("99.5");
  window_->press(juce::KeyPress(juce::KeyPress::returnKey));
  // Return commits the text and closes the editor; the value is read only after that.
  ASSERT_TRUE(orv::test::pumpUntil([box] { return box->getCurrentTextEditor() == nullptr; }));
  EXPECT_EQ(99.5, slider()->getValue());
  EXPECT_EQ(99.5, stored());
}

TEST_F(DataSliderTest, OneDragIsOneUndoStepAndEveryStepIsWritten) {
  std::vector<double> values;
  // Presses at the first value, moves through the rest and releases at the last one, then keeps
  // the stored result. The path needs at least one value, since its first is read unchecked.
  const auto drag = [&](std::initializer_list<double> path) {
    auto point = path.begin();
    window_->mouseDown(slider(), at(*point));
    for (++point; point != path.end(); ++point) {
      window_->mouseDrag(slider(), at(*point));
      EXPECT_EQ(slider()->getValue(), stored());  // the record follows the thumb
    }
    window_->mouseUp(slider(), at(*(path.end() - 1)));
    values.push_back(stored());
  };
  drag({60, 70, 80, 90, 150, 180});
  drag({40, 30, 20, 10});
  EXPECT_NEAR(180, values[0], 0.5);
  EXPECT_NEAR(10, values[1], 0.5);

  // One undo takes back the whole second drag, from about 10 to about 180, not to its previous
  // point 20. The next takes back the first drag, to the start value 50.
  util::undo();
  EXPECT_EQ(values[0], stored());
  util::undo();
  EXPECT_EQ(50, stored());
  EXPECT_FALSE(data::getDC()->undoStack()->canUndo());
  util::redo();
  EXPECT_EQ(values[0], stored());

  // After the drag, changes of the record are separate steps again.
  slider()->setValue(120, juce::sendNotificationSync);
  // Were the two sets joined in one step, undo would go back past 120.
  slider()->setValue(130, juce::sendNotificationSync);
  util::undo();
  EXPECT_EQ(120, stored());
}

}  // namespace
}  // namespace gui
}  // namespace orv
