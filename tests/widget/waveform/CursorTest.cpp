// The cursors over the waveform: where captions sit and how far they reach, hovering, drags,
// the playback position, caption edits as undo steps, and adding loop points.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "WaveformFixture.h"
#include "orv/gui/Color.h"
#include "orv/gui/Dialog.h"
#include "orv/util/LoopPointLimits.h"
#include "orv/widget/waveform/SmallestTime.h"

namespace orv {
namespace widget {
namespace waveform {
namespace {

using CursorTest = WaveformTest;

TEST_F(CursorTest, captionsSitBesideTheTopOrBottomEnd) {
  show({{0, false, ""}, {30, false, "Verse"}});
  const int ch = cursor(1)->caption()->getHeight();
  EXPECT_EQ(ch, static_cast<int>(cursor(1)->caption()->getFont().getHeight() + 4));
  const struct {
    bool labelsTop, timesTop;
    int y;
  } cases[] = {{true, true, 15},
               {true, false, 6},
               {false, false, HEIGHT - 15 - ch},
               {false, true, HEIGHT - 6 - ch}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.labelsTop << c.timesTop);
    setOptions([&c](WaveformProto* p) {
      p->set_show_labels_at_top(c.labelsTop);
      p->set_show_times_at_top(c.timesTop);
    });
    EXPECT_EQ(cursor(1)->caption()->getY(), c.y);
    EXPECT_EQ(cursor(1)->caption()->getX(), cursor(1)->getX() + 9 - 3);
  }
}

TEST_F(CursorTest, aCaptionStopsFiveBeforeTheNextCursorAlsoWhenThatMovesLeft) {
  const char* name = "A rather long name for the first loop point";
  show({{0, false, name}, {30, false, "b"}, {50, false, "c"}});
  OutlinedCursorLabel* first = cursor(0)->caption();
  const int full = first->getWidth();
  ASSERT_LT(full, cursor(1)->getX() - 5 - cursor(0)->getX());

  const auto limit = [this](size_t i) { return cursor(i + 1)->getX() - 5 - cursor(i)->getX(); };
  // Loop point 1 moved towards 0 through the store, then dragged further.
  show({{0, false, name}, {2, false, "b"}, {50, false, "c"}});
  EXPECT_EQ(first->getWidth(), limit(0));
  ASSERT_TRUE(cursor(1)->setDragTime(seconds(1)));
  EXPECT_EQ(first->getWidth(), limit(0));
  ASSERT_TRUE(cursor(2)->setDragTime(seconds(1.5)));
  EXPECT_EQ(cursor(1)->caption()->getWidth(), std::max(0, limit(1)));
  // And back: the caption has its whole width again.
  ASSERT_TRUE(cursor(1)->setDragTime(seconds(30)));
  EXPECT_EQ(first->getWidth(), full);
}

// Many loop points arriving in one delivery (a paste) get cursors made whole before they show:
// each one on the waveform, its caption showing its name and selection and no wider than the
// room up to five before the next cursor, as the cursors of points that come one by one do.
TEST_F(CursorTest, cursorsMadeTogetherShowAsThoseMadeOneByOne) {
  constexpr int COUNT = 40;
  std::vector<std::string> names(COUNT);
  std::vector<Point> points{{0, false, ""}};
  show(points);
  for (int i = 1; i < COUNT; ++i) {
    names[i] = i % 2 ? "Bar " + std::to_string(i) : "";
    points.push_back({i * 1.5, i % 3 == 0, names[i].c_str()});
  }
  show(points);
  const auto check = [this](size_t n, const std::vector<Point>& expected) {
    ASSERT_EQ(waveform_->cursors().size(), n);
    for (size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      Cursor* c = cursor(i);
      OutlinedCursorLabel* caption = c->caption();
      EXPECT_TRUE(c->isShowing());
      EXPECT_EQ(c->getParentComponent(), waveform_.get());
      EXPECT_EQ(caption->getParentComponent(), waveform_.get());
      EXPECT_TRUE(caption->isShowing());
      const juce::String name = expected[i].name;
      EXPECT_EQ(caption->getText(), name.isEmpty() ? juce::String("---") : name);
      EXPECT_EQ(caption->button()->getToggleState(), expected[i].selected);
      EXPECT_EQ(caption->getX(), c->getX() + 9 - 3);
      if (i + 1 < n) {
        EXPECT_LE(caption->getWidth(), cursor(i + 1)->getX() - 5 - c->getX());
      }
    }
  };
  check(points.size(), points);
  const std::vector<int> together = [this] {
    std::vector<int> widths;
    for (Cursor* c : waveform_->cursors())
      widths.push_back(c->caption()->getWidth());
    return widths;
  }();

  // The same points added one at a time give the same captions.
  show({{0, false, ""}});
  for (size_t i = 2; i <= points.size(); ++i)
    show({points.begin(), points.begin() + static_cast<std::ptrdiff_t>(i)});
  check(points.size(), points);
  for (size_t i = 0; i < points.size(); ++i)
    EXPECT_EQ(cursor(i)->caption()->getWidth(), together[i]) << i;
}

// A caption's name starts right of its selection toggle, whether the caption has room for the
// whole name or is cut short by the next cursor, and the caption's tooltip gives the whole name
// after its hint.
TEST_F(CursorTest, aCaptionsNameStartsAfterItsToggleAndItsTooltipHoldsTheWholeName) {
  const char* name = "Chorus with a name far too long for the room before the next loop point";
  const struct {
    const char* label;
    double next;  // seconds
  } cases[] = {{"whole", 55}, {"cut", 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    show({{0, false, ""}, {1, false, name}, {c.next, false, "b"}});
    OutlinedCursorLabel* caption = cursor(1)->caption();
    juce::ToggleButton* toggle = caption->button();
    ASSERT_EQ(toggle->getParentComponent(), caption);
    const bool cut = caption->getWidth() < cursor(2)->getX() - cursor(1)->getX() - 5 - 1;
    EXPECT_NE(cut, juce::String(c.label) == "cut") << caption->getWidth();
    // The label's own drawing, without the toggle over it: no dark pixel of the text lies in
    // the toggle's columns (inside the box's outline).
    toggle->setVisible(false);
    const juce::Image image =
        caption->createComponentSnapshot(caption->getLocalBounds(), true, 1.0f);
    toggle->setVisible(true);
    int dark = 0, text = 0;
    for (int y = 3; y < caption->getHeight() - 3; ++y)
      for (int x = 3; x < caption->getWidth() - 3; ++x)
        if (image.getPixelAt(x, y).getBrightness() < 0.5f)
          ++(x < toggle->getRight() ? dark : text);
    EXPECT_EQ(dark, 0);
    EXPECT_GT(text, 20);

    const juce::String tip = caption->getTooltip();
    EXPECT_TRUE(tip.startsWith("Loop Point Name: ")) << tip;
    EXPECT_TRUE(tip.endsWith(juce::String("\n") + name)) << tip;
  }
  // Without a name, the tooltip is the hint alone; a new name comes into it at once.
  show({{0, false, ""}, {1, false, ""}, {3, false, "b"}});
  EXPECT_EQ(cursor(1)->caption()->getTooltip(),
            "Loop Point Name: Edit the Loop Point's name by clicking here.");
  show({{0, false, ""}, {1, false, "Verse"}, {3, false, "b"}});
  EXPECT_TRUE(cursor(1)->caption()->getTooltip().endsWith("\nVerse"));
}

TEST_F(CursorTest, hoverRecoloursLoopPointCursorsOnly) {
  show({{0, false, ""}, {20, false, ""}});
  Cursor* loop = cursor(1);
  Cursor* time = waveform_->timeCursor();
  time->setTime(seconds(40));
  // The line's middle pixel, and the bar's first column (half under the line).
  const auto colours = [](Cursor* c) {
    const juce::Image image = c->createComponentSnapshot(c->getLocalBounds(), false, 1.0f);
    return std::make_pair(image.getPixelAt(4, 100), image.getPixelAt(3, 100));
  };
  const juce::Colour yellow = juce::Colours::yellow, red = juce::Colours::red;
  const juce::Colour palette1 = gui::color::get({}, 1);

  // The X pointer itself is moved, since JUCE asks the display where it is, and the move
  // goes through the peer too, in case the pointer was there already and X reports nothing.
  const auto moveTo = [this](juce::Component* c, juce::Point<int> p) {
    juce::Desktop::setMousePosition(c->localPointToGlobal(p));
    window_->mouseUp(c, p.toFloat());
    return test::pumpUntil([c] { return c->isMouseOver(); });
  };
  ASSERT_TRUE(moveTo(waveform_.get(), {200, 100}));  // over the waveform only
  const auto loopIdle = colours(loop), timeIdle = colours(time);
  EXPECT_EQ(loopIdle.first, palette1);
  EXPECT_EQ(timeIdle.first, palette1);

  ASSERT_TRUE(moveTo(loop, {4, 100}));
  const auto loopHover = colours(loop);
  EXPECT_EQ(loopHover.first, yellow);
  EXPECT_NE(loopHover.second, loopIdle.second);

  ASSERT_TRUE(moveTo(time, {4, 100}));
  EXPECT_EQ(colours(time), timeIdle);
  EXPECT_NE(timeIdle.second, timeIdle.first);
  EXPECT_NE(timeIdle.second.withAlpha(1.0f), palette1);
  EXPECT_EQ(red, gui::color::get(timeDesc().widget().colors(), 0));
}

TEST_F(CursorTest, dragsStopAtLoopPointZeroAndTheSmallestTime) {
  show({{0, false, ""}, {20, false, ""}});
  const struct {
    const char* what;
    int cursor;  // -1: the time cursor
    SampleTime to;
    bool moved;
  } cases[] = {
      {"time cursor to 0", -1, 0, true},
      {"time cursor anywhere", -1, seconds(50), true},
      {"loop point 0", 0, seconds(5), false},
      {"loop point 1 before the smallest time", 1, SMALLEST_TIME_SAMPLES - 1, false},
      {"loop point 1 to the smallest time", 1, SMALLEST_TIME_SAMPLES, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Cursor* target = c.cursor < 0 ? waveform_->timeCursor() : cursor(static_cast<size_t>(c.cursor));
    const SampleTime before = target->getTime();
    EXPECT_EQ(target->setDragTime(c.to), c.moved);
    EXPECT_EQ(target->getTime(), c.moved ? c.to : before);
  }
}

TEST_F(CursorTest, thePlaybackPositionMovesTheTimeCursorExceptDuringADrag) {
  show({{0, false, ""}, {20, false, ""}});
  Cursor* time = waveform_->timeCursor();
  util::StateBroadcaster::instance().broadcast<SampleTime>(seconds(30));
  ASSERT_TRUE(test::pumpUntil([&] { return time->getTime() == seconds(30); }));
  EXPECT_EQ(time->getX(), WIDTH / 2 - 4);
  EXPECT_EQ(cursor(1)->getTime(), seconds(20));

  waveform_->model()->dragging = true;
  util::StateBroadcaster::instance().broadcast<SampleTime>(seconds(40));
  waveform_->model()->dragging = false;
  util::StateBroadcaster::instance().broadcast<SampleTime>(seconds(45));
  ASSERT_TRUE(test::pumpUntil([&] { return time->getTime() == seconds(45); }));
}

// Positions from the timer thread at several zooms, many on one column, one sequence wrapping
// from a loop's end back to its start: the time cursor ends on the column of the last one, its
// time the last one, so that no move is lost or left half made.
TEST_F(CursorTest, theTimeCursorFollowsPositionsFromAnotherThreadToTheLast) {
  show({{0, false, ""}, {20, false, ""}, {40, false, ""}});
  Cursor* time = waveform_->timeCursor();
  const int halfWidth = time->getWidth() / 2;
  const struct {
    const char* what;
    double begin, end;  // the zoom, in seconds
    std::vector<double> positions;
  } cases[] = {
      {"the whole track, a column every 75 ms", 0, 60, {10, 10.01, 10.02, 10.03, 10.2, 10.21}},
      {"zoomed in, a column every 1.25 ms", 20, 21, {20.1, 20.1001, 20.5, 20.9999}},
      {"a wrap from the loop's end to its start", 0, 60, {39.97, 39.99, 20, 20.02}},
      {"back onto the column shown", 0, 60, {30, 30.5, 30.001}},
      {"outside the zoom", 20, 30, {25, 45}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Viewport viewport = stored();
    viewport.mutable_zoom()->set_begin(seconds(c.begin));
    viewport.mutable_zoom()->set_end(seconds(c.end));
    data::setProto(viewport, track_, data::NOT_UNDOABLE);
    deliver();
    std::thread timer([&c] {
      for (const double s : c.positions)
        util::StateBroadcaster::instance().broadcast<SampleTime>(seconds(s));
    });
    timer.join();
    const SampleTime last = seconds(c.positions.back());
    ASSERT_TRUE(test::pumpUntil([&] { return time->getTime() == last; })) << time->getTime();
    // Every message the positions asked for has been handled.
    test::pumpMessages(20);
    EXPECT_EQ(time->getTime(), last);
    const int column = waveform_->model()->timeToX(last);
    EXPECT_NEAR(column, (c.positions.back() - c.begin) / (c.end - c.begin) * WIDTH, 1);
    EXPECT_EQ(time->getX() + halfWidth, column);
  }
}

class CaptionEditTest : public WaveformTest {
 protected:
  void SetUp() override {
    WaveformTest::SetUp();
    show({{0, false, "Intro"}, {10, false, "Old"}});
  }

  // Clicks loop point 1's caption and waits for its editor to have the focus.
  juce::TextEditor* openEditor() {
    OutlinedCursorLabel* caption = cursor(1)->caption();
    window_->click(caption, caption->getLocalBounds().getCentre().toFloat());
    juce::TextEditor* editor = caption->getCurrentTextEditor();
    if (editor) {
      EXPECT_TRUE(window_->focus(editor));
    }
    return editor;
  }

  // Types `text` key by key; the editor tells its listeners asynchronously.
  void type(const juce::String& text) {
    window_->type(text);
    EXPECT_TRUE(test::pumpUntil([&] {
      return cursor(1)->caption()->getCurrentTextEditor()->getText() == text &&
             juce::String(name(1)) == text;
    }));
  }
  void pressReturn() {
    window_->press(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(test::pumpUntil([&] { return !cursor(1)->caption()->isBeingEdited(); }));
  }

  std::string name(int i) const { return stored().loop_points().loop_point(i).name(); }
};

TEST_F(CaptionEditTest, typingANameIsOneUndoStepWithTheButtonHidden) {
  OutlinedCursorLabel* caption = cursor(1)->caption();
  EXPECT_EQ(caption->button()->getParentComponent(), caption);
  juce::TextEditor* editor = openEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(caption->button()->getParentComponent(), nullptr);
  type("Verse");  // every key is stored
  pressReturn();
  EXPECT_EQ(caption->button()->getParentComponent(), caption);
  deliver();
  EXPECT_EQ(caption->getText(), juce::String("Verse"));

  util::undo();
  EXPECT_EQ(name(1), "Old");
  EXPECT_FALSE(canUndo());
}

TEST_F(CaptionEditTest, theCaptionsButtonTogglesItsSegment) {
  juce::ToggleButton* button = cursor(1)->caption()->button();
  ASSERT_TRUE(button->isShowing());
  EXPECT_EQ(button->getWidth(), cursor(1)->caption()->getHeight());
  window_->click(button, button->getLocalBounds().getCentre().toFloat());
  EXPECT_TRUE(stored().loop_points().loop_point(1).selected());
  deliver();
  EXPECT_TRUE(button->getToggleState());
  util::undo();
  EXPECT_FALSE(stored().loop_points().loop_point(1).selected());
  EXPECT_FALSE(canUndo());

  const int width = cursor(1)->caption()->getWidth(), height = cursor(1)->caption()->getHeight();
  setOptions([](WaveformProto* p) { p->set_show_selection_buttons(false); });
  EXPECT_EQ(button->getParentComponent(), nullptr);
  EXPECT_EQ(cursor(1)->caption()->getWidth(), width - (height - 2));
}

TEST_F(CaptionEditTest, anEditRightAfterALoopPointMoveIsAStepOfItsOwn) {
  show({{0, false, "Intro"}, {12, false, "Old"}}, 60, data::UNDOABLE);
  ASSERT_NE(openEditor(), nullptr);
  type("Verse");
  pressReturn();

  util::undo();
  EXPECT_EQ(name(1), "Old");
  EXPECT_EQ(stored().loop_points().loop_point(1).time(), seconds(12));
  util::undo();
  EXPECT_EQ(stored().loop_points().loop_point(1).time(), seconds(10));
  EXPECT_FALSE(canUndo());
}

// A key's text change reaches the caption after the window lost the focus: the label ends the
// edit, deleting its editor, and the caption still stores the name.
TEST_F(CaptionEditTest, theWindowLosingTheFocusMidKeystrokeEndsTheEditWithTheName) {
  ASSERT_NE(openEditor(), nullptr);
  window_->type("V");
  window_->peer()->handleFocusLoss();
  EXPECT_TRUE(test::pumpUntil([&] { return !cursor(1)->caption()->isBeingEdited(); }));
  deliver();
  EXPECT_EQ(name(1), "V");
  EXPECT_EQ(cursor(1)->caption()->getText(), juce::String("V"));
}

TEST_F(CaptionEditTest, aCaptionDeletedMidEditClosesItsStep) {
  ASSERT_NE(openEditor(), nullptr);
  type("V");
  // Its loop point goes while the editor is open.
  show({{0, false, "Intro"}}, 60, data::UNDOABLE);
  ASSERT_EQ(waveform_->cursors().size(), 1u);

  waveform_->setSelected(0, true);
  util::undo();
  EXPECT_FALSE(stored().loop_points().loop_point(0).selected());
  EXPECT_EQ(stored().loop_points().loop_point_size(), 1);
  util::undo();
  EXPECT_EQ(name(1), "Old");
  EXPECT_FALSE(canUndo());
}

// Names stored longer than a name may be (a mebibyte drew glyphs millions of pixels out and
// crashed the paint) show as far as a name goes and paint; the caption's editor takes no more.
TEST_F(CaptionEditTest, longNamesShowAsFarAsANameGoesAndTheEditorTakesNoMore) {
  const int n = util::MAX_LOOP_POINT_NAME_LENGTH;
  const struct {
    const char* what;
    std::string name;
    int shown;
  } cases[] = {
      {"a mebibyte", std::string(1 << 20, 'W'), n},
      {"800,000 characters", std::string(800000, 'W'), n},
      {"the longest name", std::string(n, 'W'), n},
      {"a short name", "Verse", 5},
  };
  giveThumbnail();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    show({{0, false, "Intro"}, {10, false, c.name.c_str()}, {30, false, c.name.c_str()}});
    EXPECT_EQ(cursor(1)->caption()->getText().length(), c.shown);
    EXPECT_EQ(cursor(2)->caption()->getText().length(), c.shown);
    // Only as wide as the room up to the next cursor's line.
    EXPECT_LT(cursor(1)->caption()->getRight(), cursor(2)->getX() + cursor(2)->getWidth() / 2);
    EXPECT_TRUE(snapshot().isValid());
  }

  show({{0, false, "Intro"}, {10, false, "Old"}});
  juce::TextEditor* editor = openEditor();
  ASSERT_NE(editor, nullptr);
  editor->insertTextAtCaret(juce::String::repeatedString("x", 3 * n));
  EXPECT_EQ(editor->getText().length(), n);
  EXPECT_TRUE(test::pumpUntil([&] { return name(1).size() == static_cast<size_t>(n); }));
  pressReturn();
  // A name given to the waveform directly is cut too.
  waveform_->setCursorText(1, juce::String::repeatedString("y", 2 * n));
  EXPECT_EQ(name(1), std::string(n, 'y'));
}

// A loop point added to a track that keeps the most loop points already is refused, and the
// user told; the last one that fits is added.
TEST_F(WaveformTest, aLoopPointBeyondTheMostATrackKeepsIsRefusedAndTold) {
  class Alerts : public gui::dialog::Dialogs {
   public:
    void alert(const juce::String& title, const juce::String&) override { titles.add(title); }
    bool ask(juce::MessageBoxIconType, const juce::String&, const juce::String&,
             const juce::String&, const juce::String&) override {
      return true;
    }
    juce::File chooseFile(const gui::dialog::FileRequest&) override { return {}; }
    juce::StringArray titles;
  } alerts;
  gui::dialog::setDialogs(&alerts);
  for (const int count : {util::MAX_LOOP_POINTS - 1, util::MAX_LOOP_POINTS}) {
    SCOPED_TRACE(count);
    Viewport viewport;
    util::LoopPointList* list = viewport.mutable_loop_points();
    list->set_length(seconds(60));
    list->set_sample_rate(RATE);
    for (int i = 0; i < count; ++i)
      list->add_loop_point()->set_time(20LL * i);
    data::setProto(viewport, track_, data::NOT_UNDOABLE);
    deliver();
    alerts.titles.clear();
    addLoopPointToViewport(track_, seconds(50));
    const bool fits = count < util::MAX_LOOP_POINTS;
    EXPECT_EQ(stored().loop_points().loop_point_size(), fits ? count + 1 : count);
    EXPECT_EQ(alerts.titles,
              fits ? juce::StringArray() : juce::StringArray("Too Many Loop Points"));
    EXPECT_EQ(canUndo(), fits);
    data::getDC()->undoStack()->clear();
  }
  gui::dialog::setDialogs(nullptr);
}

TEST_F(WaveformTest, addedLoopPointsTakeTheirSegmentsSelection) {
  const struct {
    const char* what;
    std::vector<Point> points;
    double at;
    int count;  // loop points afterwards
    bool selected;
  } cases[] = {
      {"in a selected segment", {{0, false, "a"}, {10, true, "b"}, {20, false, "c"}}, 15, 4, true},
      {"in an unselected one", {{0, false, "a"}, {10, true, "b"}, {20, false, "c"}}, 25, 4, false},
      {"before the second point", {{0, true, "a"}, {10, false, "b"}}, 5, 3, true},
      {"into no loop points", {}, 5, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    show(c.points);
    addLoopPointToViewport(track_, seconds(c.at));
    const util::LoopPointList list = stored().loop_points();
    ASSERT_EQ(list.loop_point_size(), c.count);
    bool found = false;
    for (const auto& p : list.loop_point()) {
      if (p.time() == seconds(c.at)) {
        found = true;
        EXPECT_EQ(p.selected(), c.selected);
      }
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(canUndo());
    util::undo();
    EXPECT_EQ(stored().loop_points().loop_point_size(), static_cast<int>(c.points.size()));
  }
}

TEST_F(WaveformTest, aLoopPointAtAnExistingTimeStoresNothing) {
  show({{0, false, "a"}, {10, true, "b"}});
  for (double at : {0.0, 10.0}) {
    addLoopPointToViewport(track_, seconds(at));
    EXPECT_EQ(stored().loop_points().loop_point_size(), 2) << at;
  }
  EXPECT_FALSE(canUndo());
}

}  // namespace
}  // namespace waveform
}  // namespace widget
}  // namespace orv
