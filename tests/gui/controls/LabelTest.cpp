/*
 * Tests two text controls, a label that can skip needless updates and a caption joined to a text
 * editor, through what they show, announce and repaint. A listener and a cached image count the
 * label's text changes and repaints, while the caption tests read names, tooltips and bounds and
 * then type into the editor in a test window.
 */
#include <gtest/gtest.h>

#include "orv/gui/CaptionText.h"
#include "orv/gui/SimpleLabel.h"
#include "support/gui/GuiTest.h"

namespace orv {
namespace gui {
namespace {

using orv::test::TestWindow;

TEST(SimpleLabel, ShowsItsTextElseItsName) {
  const struct {
    const char* name;
    const char* text;
    const char* shown;
  } cases[] = {
      {"Speed", "", "Speed"}, {"", "Pitch", "Pitch"}, {"Speed", "Pitch", "Pitch"}, {"", "", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    SimpleLabel label(c.name, c.text);
    EXPECT_EQ(juce::String(c.name), label.getName());
    EXPECT_EQ(juce::String(c.shown), label.getText());
    EXPECT_FALSE(label.isEditableOnSingleClick());
    EXPECT_FALSE(label.isEditableOnDoubleClick());
    EXPECT_TRUE(label.getFont().isBold());
    EXPECT_EQ(12.0f, label.getFont().getHeight());
    EXPECT_EQ(juce::Justification(juce::Justification::centredRight), label.getJustificationType());
  }
}

// Counts the text changes a label announces.
struct TextChanges : juce::Label::Listener {
  void labelTextChanged(juce::Label*) override { ++count; }
  int count = 0;
};

// Counts every repaint a component asks for: a component with a cached image hands each of
// them to the image.
struct RepaintCounter : juce::CachedComponentImage {
  void paint(juce::Graphics&) override {}
  // True lets the repaint go on to the window as usual; false would stop it here.
  bool invalidateAll() override {
    ++count;
    return true;
  }
  bool invalidate(const juce::Rectangle<int>&) override {
    ++count;
    return true;
  }
  void releaseResources() override {}
  int count = 0;
};

TEST(SimpleLabel, TheSameTextSendsNothingAndPaintsNothing) {
  SimpleLabel label("Speed", "fast");
  TestWindow window(&label, 100, 20);
  TextChanges changes;
  label.addListener(&changes);
  // The label takes ownership of the counter, so it is not deleted here; setting the image to null
  // at the end deletes it.
  auto* repaints = new RepaintCounter;
  label.setCachedComponentImage(repaints);
  // Installing the image itself asks for a repaint, which must not count.
  repaints->count = 0;

  label.setTextIfChanged("fast", juce::sendNotificationSync);
  EXPECT_EQ(0, changes.count);
  EXPECT_EQ(0, repaints->count);

  label.setTextIfChanged("slow", juce::sendNotificationSync);
  EXPECT_EQ(1, changes.count);
  EXPECT_GT(repaints->count, 0);
  EXPECT_EQ(juce::String("slow"), label.getText());

  // The text of an open editor is the current text.
  label.showEditor();
  ASSERT_NE(nullptr, label.getCurrentTextEditor());
  label.getCurrentTextEditor()->setText("typed", false);
  changes.count = 0;
  label.setTextIfChanged("typed", juce::sendNotificationSync);
  EXPECT_EQ(0, changes.count);
  // Setting a label's text closes its editor, so an editor still open shows that the call left the
  // label alone.
  EXPECT_NE(nullptr, label.getCurrentTextEditor());
  // The listener is destroyed before the label, so it must leave the label first.
  label.removeListener(&changes);
  label.setCachedComponentImage(nullptr);
}

TEST(CaptionText, AnEmptyCaptionAndTooltipAreItsName) {
  // The arguments are name, tooltip, caption, whether the caption is used, and its width in
  // pixels.
  CaptionText text("Notes", "", "", true, 50);
  EXPECT_EQ(juce::String("Notes"), text.caption()->getText());
  EXPECT_EQ(juce::String("Notes.caption"), text.caption()->getName());
  EXPECT_EQ(juce::String("Notes.editor"), text.editor()->getName());
  for (const juce::String& tooltip :
       {text.getTooltip(), text.caption()->getTooltip(), text.editor()->getTooltip()})
    EXPECT_EQ(juce::String("Notes"), tooltip);

  // Renaming the panel leaves its parts' names alone; a tooltip goes to all three.
  text.setName("Renamed");
  text.setTooltip("Tip");
  EXPECT_EQ(juce::String("Notes.caption"), text.caption()->getName());
  EXPECT_EQ(juce::String("Tip"), text.editor()->getTooltip());
  EXPECT_EQ(juce::String("Tip"), text.caption()->getTooltip());
  EXPECT_EQ(juce::String("Tip"), text.getTooltip());

  // A caption not used is not shown, and the tooltip falls back on the caption text.
  CaptionText hidden("Notes", "", "Remarks", false, 50);
  // The caption object still exists and can be asked, but it has no parent to show it.
  EXPECT_EQ(nullptr, hidden.caption()->getParentComponent());
  EXPECT_EQ(juce::String("Remarks"), hidden.getTooltip());
  EXPECT_EQ(1u, hidden.panelChildren().size());
}

TEST(CaptionText, ACaptionBesideAnEditorTheUserTypesInto) {
  CaptionText text("Notes", "Tip", "Caption", true, 50);
  TestWindow window(&text, 300, 24);
  // Of the 300 pixels the caption takes its 50 and the editor the remaining 250, both at full
  // height.
  EXPECT_EQ(juce::Rectangle<int>(0, 0, 50, 24), text.caption()->getBounds());
  EXPECT_EQ(juce::Rectangle<int>(50, 0, 250, 24), text.editor()->getBounds());
  EXPECT_EQ(juce::String("Caption"), text.caption()->getText());

  window.click(text.editor(), {10, 10});
  // Typed keys go to the component with the keyboard focus, so the editor must have it first.
  ASSERT_TRUE(window.focus(text.editor()));
  window.type("la la");
  EXPECT_EQ(juce::String("la la"), text.editor()->getText());
}

}  // namespace
}  // namespace gui
}  // namespace orv
