// Clicks on items in a real tree under Xvfb: a file is pressed until the release, broadcast up
// to the root's listener and marked visited, also when clicked beside its name; shift-clicks
// select top-level items only; the open track's item takes its own colour.

#include "TreeFixture.h"

namespace orv {
namespace test {
namespace {

class ClickTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    dir_ = makeDirectory("album", {"01 Intro.mp3", "02 Song.mp3", "sub/"});
    other_ = makeDirectory("other", {"x.mp3"});
    showTree();
    root()->addListener(&clicked_);
    bookmark({dir_, other_});
    ASSERT_TRUE(poll(2));
    while (Root::run()) {
    }
    album_ = child(top(), 0);
    album_->setOpen(true);
    // Names sort before the sub-directory: "01 Intro.mp3", "02 Song.mp3", "sub".
    intro_ = child(album_, 0);
    ASSERT_EQ(intro_->name(), "Intro");
  }

  void TearDown() override {
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    TreeTest::TearDown();
  }

  juce::File dir_, other_;
  FileRecorder clicked_;
  Node* album_ = nullptr;
  Node* intro_ = nullptr;
};

TEST_F(ClickTest, AFileIsPressedUntilReleaseBroadcastAndMarkedVisited) {
  // On the name, and on the row right of it, where JUCE's own handler takes the click.
  const struct {
    const char* where;
    bool besideName;
  } cases[] = {{"on the name", false}, {"beside the name", true}};
  int expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    Node* item = child(album_, expected);
    juce::Component* target = c.besideName ? rowOf(item) : componentOf(item);
    ASSERT_NE(target, nullptr);
    const juce::Point<float> at{c.besideName ? target->getWidth() - 5.0f : 5.0f, 10.0f};
    ASSERT_FALSE(item->getVisitedFile().exists());

    window_->mouseDown(target, at);
    EXPECT_TRUE(item->isPressed());
    EXPECT_EQ(item->textColorIndex(), 3);
    ASSERT_EQ(clicked_.files.size(), size_t(expected + 1)) << "broadcast once, on the press";
    EXPECT_EQ(clicked_.files.back().SerializeAsString(), item->file().SerializeAsString());
    EXPECT_TRUE(item->getVisitedFile().existsAsFile());

    window_->mouseUp(target, at);
    EXPECT_FALSE(item->isPressed());
    EXPECT_EQ(clicked_.files.size(), size_t(expected + 1));
    EXPECT_FALSE(item->isSelected());
    EXPECT_EQ(item->textColorIndex(), 2) << "visited";
    ++expected;
  }
}

TEST_F(ClickTest, ShiftSelectsTopLevelItemsOnlyAndPlainClicksKeepTheSelection) {
  Node* other = child(top(), 1);
  juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
  window_->click(componentOf(other), {5, 10});
  EXPECT_TRUE(other->isSelected());
  EXPECT_EQ(other->textColorIndex(), 6);

  window_->click(componentOf(intro_), {5, 10});
  EXPECT_FALSE(intro_->isSelected());
  EXPECT_FALSE(intro_->isPressed());
  EXPECT_TRUE(clicked_.files.empty());
  EXPECT_FALSE(intro_->getVisitedFile().exists());

  // Without shift, a click beside a name leaves the other item selected.
  juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
  Node* song = child(album_, 1);
  auto* row = rowOf(song);
  window_->click(row, {row->getWidth() - 5.0f, 10.0f});
  EXPECT_EQ(clicked_.files.size(), 1u);
  EXPECT_TRUE(other->isSelected());
  EXPECT_FALSE(song->isSelected());

  juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
  window_->click(componentOf(other), {5, 10});
  EXPECT_FALSE(other->isSelected());
}

TEST_F(ClickTest, TheOpenTracksItemTakesColourFiveThenVisitedColour) {
  window_->click(componentOf(intro_), {5, 10});
  store(intro_->file());
  EXPECT_EQ(intro_->textColorIndex(), 5);
  top()->refreshNode(intro_->file());
  store(child(album_, 1)->file());
  EXPECT_EQ(intro_->textColorIndex(), 2);
  EXPECT_EQ(child(album_, 1)->textColorIndex(), 5);

  // The sub-directory toggles open and closed with a click.
  Node* sub = child(album_, 2);
  window_->click(componentOf(sub), {5, 10});
  EXPECT_TRUE(sub->isOpen());
  window_->click(componentOf(sub), {5, 10});
  EXPECT_FALSE(sub->isOpen());
}

}  // namespace
}  // namespace test
}  // namespace orv
