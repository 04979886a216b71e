// The resizer bars of the main window, whose positions the AppLayout record keeps, and the
// song data's text fields.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "MakersFixture.h"
#include "orv/data/UndoStack.h"
#include "orv/gui/GuiWriteable.h"
#include "orv/gui/SetterResizer.h"
#include "orv/gui/SetterText.h"
#include "orv/gui/SimpleLabel.h"
#include "orv/music/Metadata.pb.h"
#include "orv/util/Undo.h"

namespace orv {
namespace gui {
namespace test {
namespace {

using orv::test::pumpUntil;

std::atomic<int64_t> clockNow{0};
int64_t testClock() { return clockNow.load(); }

// Counts the deliveries of the AppLayout record: one per change that was written.
class LayoutWrites : public data::DataListener<drav::AppLayout> {
 public:
  ~LayoutWrites() override { detach(); }
  void operator()(const drav::AppLayout& layout) override {
    ++deliveries;
    last = layout;
  }
  int deliveries = 0;
  drav::AppLayout last;
};

class ResizerTest : public MakersTest {
 protected:
  void SetUp() override {
    MakersTest::SetUp();
    GuiWriteable::setClock(&testClock);
  }
  void TearDown() override {
    MakersTest::TearDown();
    GuiWriteable::setClock(nullptr);
  }

  // The GUI pass at `time`, then the delivery of what it wrote.
  static void writeAt(int64_t time) {
    clockNow = time;
    GuiWriteable::writeRested();
    deliver();
  }

  SetterResizer* bar(const char* name) const { return find<SetterResizer>(name); }
};

TEST_F(ResizerTest, ADragIsStoredOnceAfterItHasRested) {
  clockNow = 1000;
  show("NavigationPanel", 1200, 200);
  open();
  SetterResizer* divider = bar("directory_x");
  ASSERT_NE(divider, nullptr);
  const int start = divider->position();
  LayoutWrites writes;
  writes.initialiseLate();
  writeAt(1201);
  // A layout writes no position.
  EXPECT_FALSE(stored<drav::AppLayout>().has_directory_x());
  const int before = writes.deliveries;

  clockNow = 5000;
  // In the panel's coordinates: the bar moves under the mouse.
  const juce::Point<float> grip(static_cast<float>(start) + 3, 100);
  window_->mouseDown(root_.get(), grip);
  window_->mouseDrag(root_.get(), grip + juce::Point<float>(60, 0));
  window_->mouseDrag(root_.get(), grip + juce::Point<float>(120, 0));
  window_->mouseUp(root_.get(), grip + juce::Point<float>(120, 0));
  EXPECT_EQ(start + 120, divider->position());
  EXPECT_EQ(start + 120, find("TreeView")->getWidth());

  writeAt(5200);  // not rested yet
  EXPECT_FALSE(stored<drav::AppLayout>().has_directory_x());
  EXPECT_EQ(before, writes.deliveries);
  writeAt(5201);
  EXPECT_EQ(start + 120, static_cast<int>(stored<drav::AppLayout>().directory_x()));
  EXPECT_EQ(before + 1, writes.deliveries);
  EXPECT_FALSE(data::getDC()->undoStack()->canUndo());

  // The store's own delivery of that position moves nothing and writes nothing.
  writeAt(9000);
  EXPECT_EQ(before + 1, writes.deliveries);
  EXPECT_EQ(start + 120, divider->position());
}

TEST_F(ResizerTest, StoredPositionsOutsideTheRulesLeaveTheLayoutsProportions) {
  // Where the layout alone puts the bars.
  show("MainPanel", 1920, 1080);
  const int naturalY = bar("navigation_y")->position();
  const int naturalX = bar("directory_x")->position();
  window_.reset();
  root_.reset();

  const struct {
    unsigned navigationY, directoryX;  // stored before the window is built; 0 is never stored
    int shownY, shownX;
  } cases[] = {
      {0, 0, naturalY, naturalX},    // first start
      {100, 0, naturalY, naturalX},  // below navigation_y's minimum of 150
      {400, 420, 400, 420},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.navigationY) + " " + std::to_string(c.directoryX));
    drav::AppLayout layout;
    if (c.navigationY)
      layout.set_navigation_y(c.navigationY);
    if (c.directoryX)
      layout.set_directory_x(c.directoryX);
    change(layout);
    // The stored positions arrive before the window's first layout.
    root_ = makeLayout("MainPanel", nullptr);
    open();
    window_ = std::make_unique<orv::test::TestWindow>(root_.get(), 1920, 1080);
    // The layout manager keeps the panes' proportions after a move, and rounds them again
    // at the next layout: a bar may come to lie a pixel off.
    const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
    EXPECT_TRUE(pumpUntil([&] {
      return near(bar("navigation_y")->position(), c.shownY) &&
             near(bar("directory_x")->position(), c.shownX);
    })) << bar("navigation_y")->position()
        << " " << bar("directory_x")->position();
    EXPECT_EQ(bar("navigation_y")->position(), find("NavigationPanel")->getHeight());

    // Once the window stands, a stored position moves the bar at once, unless it is 0.
    layout.set_directory_x(500);
    change(layout);
    const int moved = bar("directory_x")->position();
    EXPECT_NEAR(500, moved, 1);
    layout.set_directory_x(0);
    change(layout);
    EXPECT_EQ(moved, bar("directory_x")->position());
    window_.reset();
    root_.reset();
  }
}

TEST_F(MakersTest, SetterTextStoresEveryEditAndKeepsTheCaretForItsOwnText) {
  show("SongData", 400, 140);
  data::getDC()->undoStack()->enable();
  open();
  auto* track = find<SetterText>("Track");
  ASSERT_NE(track, nullptr);
  juce::TextEditor* editor = track->editor();
  ASSERT_TRUE(window_->focus(editor));

  // The editor tells its listeners on the message loop.
  window_->type("Ab");
  EXPECT_TRUE(pumpUntil([] { return stored<music::Metadata>().track_title() == "Ab"; }));
  window_->type("c");
  EXPECT_TRUE(pumpUntil([] { return stored<music::Metadata>().track_title() == "Abc"; }));
  deliver();
  util::undo();  // one keystroke
  deliver();
  EXPECT_EQ("Ab", stored<music::Metadata>().track_title());
  EXPECT_EQ(juce::String("Ab"), editor->getText());

  editor->setCaretPosition(1);
  music::Metadata metadata = stored<music::Metadata>();
  change(metadata);  // its own text again
  EXPECT_EQ(1, editor->getCaretPosition());
  metadata.set_track_title("Other");
  change(metadata);
  EXPECT_EQ(juce::String("Other"), editor->getText());
  EXPECT_EQ(juce::String("Track"), track->caption()->getText());
}

}  // namespace
}  // namespace test
}  // namespace gui
}  // namespace orv
