// The mouse on the waveform of the real main window, over the real record store and a real
// track: clicks in every mode with every modifier, the wheel, pans and cursor drags with their
// limits, one undo step per gesture, and what happens without a track. Events go through the
// window's peer as the windowing system's do.

#include <cmath>
#include <string>
#include <vector>

#include "orv/audio/source/Player.h"
#include "orv/audio/source/Selection.h"
#include "orv/data/UndoStack.h"
#include "orv/drav/Components.h"
#include "orv/util/Mode.pb.h"
#include "orv/widget/waveform/Cursor.h"
#include "orv/widget/waveform/MakeZoom.h"
#include "orv/widget/waveform/Waveform.h"
#include "support/app/InstanceFixture.h"

namespace orv {
namespace test {
namespace {

using widget::waveform::Cursor;
using widget::waveform::Viewport;
using widget::waveform::Waveform;
using widget::waveform::Zoom;

constexpr double RATE = 44100;
constexpr double LENGTH_S = 60;
constexpr SampleTime LENGTH = static_cast<SampleTime>(LENGTH_S * RATE);
constexpr SampleTime GAP = 2205;  // 0.05 s
SampleTime sec(double s) { return static_cast<SampleTime>(s * RATE); }

const juce::ModifierKeys NONE;
const juce::ModifierKeys SHIFT(juce::ModifierKeys::shiftModifier);
const juce::ModifierKeys CTRL(juce::ModifierKeys::ctrlModifier);
const juce::ModifierKeys CTRL_SHIFT(juce::ModifierKeys::ctrlModifier |
                                    juce::ModifierKeys::shiftModifier);
const juce::ModifierKeys ALT(juce::ModifierKeys::altModifier);

class MouseTest : public InstanceTest {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    startWithoutAboutWindow();
    start();
    ASSERT_TRUE(pumpUntil([this] {
      return waveform() && waveform()->isShowing() && waveform()->getWidth() > 200 &&
             window_->getPeer() != nullptr;
    }));
    // The real pointer goes off the window: a window mapped under it would send crossing
    // events with the real (released) buttons into the middle of a test's drag.
    const juce::Rectangle<int> screen =
        juce::Desktop::getInstance().getDisplays().getTotalBounds(false);
    const juce::Point<float> corner(screen.getRight() - 1.0f, screen.getBottom() - 1.0f);
    ASSERT_FALSE(window_->getScreenBounds().toFloat().contains(corner));
    juce::Desktop::setMousePosition(corner.roundToInt());
    settle();
  }

  void TearDown() override {
    juce::ModifierKeys::currentModifiers = {};
    InstanceTest::TearDown();
  }

  Waveform* waveform() const { return instance()->components_->waveform_; }
  data::UndoStack* undo() const { return data::getDC()->undoStack(); }

  // Opens a 60-second track and waits until the waveform shows it.
  void openTrack(const juce::String& name = "take.wav") {
    file_ = track(name, LENGTH_S);
    open(file_);
    track_ = util::file::toVirtualFile(file_, true);
    ASSERT_TRUE(pumpUntil([this] {
      const juce::ScopedLock sl(waveform()->lock());
      return waveform()->model()->viewport.loop_points().length() == LENGTH;
    }));
  }

  Viewport viewport() const { return data::getProto<Viewport>(track_); }

  // Loop points at these times (seconds), the first `selected` of them selected, shown
  // between `begin` and `end`; not undoably, with an empty undo history.
  void setView(const std::vector<double>& times, double begin = 0, double end = LENGTH_S) {
    Viewport v = viewport();
    auto* list = v.mutable_loop_points();
    list->clear_loop_point();
    for (const double t : times)
      list->add_loop_point()->set_time(sec(t));
    v.mutable_zoom()->set_begin(sec(begin));
    v.mutable_zoom()->set_end(sec(end));
    data::setProto(v, track_, data::NOT_UNDOABLE);
    settleView();
    undo()->clear();
  }

  // Waits until the waveform and its cursors show the stored Viewport.
  void settleView() {
    settle();
    ASSERT_TRUE(pumpUntil([this] {
      const Viewport v = viewport();
      const juce::ScopedLock sl(waveform()->lock());
      return waveform()->model()->viewport.SerializeAsString() == v.SerializeAsString() &&
             waveform()->cursors().size() == static_cast<size_t>(v.loop_points().loop_point_size());
    }));
  }

  void setMode(util::Mode::Action click) {
    util::Mode mode;
    mode.set_click(click);
    data::setProto(mode, data::global(), data::NOT_UNDOABLE);
    settle();
  }

  int xOf(SampleTime t) const {
    const juce::ScopedLock sl(waveform()->lock());
    return waveform()->model()->timeToX(t);
  }
  SampleTime timeAt(int x) const {
    const juce::ScopedLock sl(waveform()->lock());
    return waveform()->model()->xToTime(x);
  }
  float middle() const { return waveform()->getHeight() / 2.0f; }

  // A mouse event at `p` of `target` with the keys `keys` held and `buttons` down.
  void send(juce::Component* target, juce::Point<float> p, juce::ModifierKeys keys,
            juce::ModifierKeys buttons) {
    juce::ComponentPeer* peer = window_->getPeer();
    // As the windowing system's own events leave it: with the buttons held, JUCE ignores the
    // crossing events that other windows on the display may cause.
    juce::ModifierKeys::currentModifiers =
        keys.withoutMouseButtons().withFlags(buttons.getRawFlags());
    time_ += 20;
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                           peer->getComponent().getLocalPoint(target, p), buttons,
                           juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, time_);
  }
  void press(juce::Component* target, juce::Point<float> p, juce::ModifierKeys keys = NONE,
             bool right = false) {
    time_ += 1000;  // never a double click
    send(target, p, keys, button(right));
  }
  void drag(juce::Component* target, juce::Point<float> p, juce::ModifierKeys keys = NONE,
            bool right = false) {
    send(target, p, keys, button(right));
  }
  void release(juce::Component* target, juce::Point<float> p, juce::ModifierKeys keys = NONE) {
    send(target, p, keys, {});
    settle();
  }
  static juce::ModifierKeys button(bool right) {
    return right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier;
  }

  // A press on `target` at `from`, `moves` equal drag steps to `to` and the release there.
  // The points are taken where `target` is at the press: a dragged cursor moves along.
  void gesture(juce::Component* target, juce::Point<float> from, juce::Point<float> to,
               int moves = 1, juce::ModifierKeys keys = NONE, bool right = false) {
    Waveform* w = waveform();
    from = w->getLocalPoint(target, from);
    to = w->getLocalPoint(target, to);
    press(w, from, keys, right);
    for (int i = 1; i <= moves; ++i)
      drag(w, from + (to - from) * (static_cast<float>(i) / moves), keys, right);
    release(w, to, keys);
  }

  void wheel(float x, float deltaY, juce::ModifierKeys keys) {
    juce::ModifierKeys::currentModifiers = keys;
    juce::MouseWheelDetails details{};
    details.deltaY = deltaY;
    juce::ComponentPeer* peer = window_->getPeer();
    time_ += 1000;
    peer->handleMouseWheel(
        juce::MouseInputSource::InputSourceType::mouse,
        peer->getComponent().getLocalPoint(waveform(), juce::Point<float>(x, middle())), time_,
        details);
    settle();
  }

  // The undo steps there are, counted by undoing them all.
  int undoSteps() {
    int steps = 0;
    while (undo()->canUndo() && steps < 100) {
      undo()->undoOrRedo(true);
      ++steps;
    }
    settle();
    return steps;
  }

  // Presses the middle of `cursor` and drags it by `dx` pixels in `moves` steps.
  void dragCursor(Cursor* cursor, float dx, int moves = 1) {
    const juce::Point<float> at(cursor->getWidth() / 2.0f, middle());
    gesture(cursor, at, at + juce::Point<float>(dx, 0), moves);
  }

  // Jumps to `t` and waits until the playback cursor shows it, out of the way of later clicks.
  void jumpTo(SampleTime t) {
    instance()->currentTime_->jumpToTime(t);
    ASSERT_TRUE(pumpUntil(
        [this, t] { return playTime() == t && waveform()->timeCursor()->getTime() == t; }));
  }

  SampleTime pointTime(int i) const { return viewport().loop_points().loop_point(i).time(); }
  SampleTime playTime() const { return instance()->currentTime_->time(); }

  juce::File file_;
  util::file::VirtualFile track_;
  juce::int64 time_ = juce::Time::currentTimeMillis();
};

// What a press at 30 s, a drag 60 px to the right and the release did, seen in the records: "point"
// (a loop point added), "time" (the playback time set), "toggle" (the segment's flag flipped),
// "in" or "out" (the span narrower or wider), "pan" (the span moved) or "none".
TEST_F(MouseTest, ModesAndModifiersChooseTheClickAction) {
  openTrack();
  struct Row {
    util::Mode::Action mode;
    const char* expected[6];  // none, shift, ctrl, ctrl+shift, alt, right button
  };
  const Row rows[] = {
      {util::Mode::NONE, {"none", "pan", "in", "out", "time", "point"}},
      {util::Mode::DRAG, {"pan", "pan", "in", "out", "time", "point"}},
      {util::Mode::DRAW_LOOP_POINTS, {"point", "pan", "in", "out", "time", "point"}},
      {util::Mode::SET_TIME, {"time", "pan", "in", "out", "time", "point"}},
      {util::Mode::TOGGLE_SELECTION, {"toggle", "pan", "in", "out", "time", "point"}},
      {util::Mode::ZOOM_IN, {"in", "out", "in", "out", "in", "in"}},
      {util::Mode::ZOOM_OUT, {"out", "in", "out", "in", "out", "out"}},
  };
  const juce::ModifierKeys keys[] = {NONE, SHIFT, CTRL, CTRL_SHIFT, ALT, NONE};
  for (const Row& row : rows) {
    setMode(row.mode);
    for (int k = 0; k < 6; ++k) {
      SCOPED_TRACE(testing::Message() << "mode " << row.mode << ", modifiers " << k);
      setView({0, 20, 40}, 10, 50);
      jumpTo(sec(15));
      const auto x = static_cast<float>(xOf(sec(30)));
      gesture(waveform(), {x, middle()}, {x + 60, middle()}, 1, keys[k], k == 5);
      const Viewport v = viewport();
      const SampleTime span = v.zoom().end() - v.zoom().begin();
      std::string effect = "none";
      if (v.loop_points().loop_point_size() == 4)
        effect = "point";
      else if (v.loop_points().loop_point(1).selected())
        effect = "toggle";
      else if (span < sec(40))
        effect = "in";
      else if (span > sec(40))
        effect = "out";
      else if (v.zoom().begin() != sec(10))
        effect = "pan";
      else if (pumpUntil([this] { return std::llabs(playTime() - sec(30)) < sec(0.2); }, 500))
        effect = "time";
      EXPECT_EQ(effect, row.expected[k]);
    }
  }
}

TEST_F(MouseTest, WheelZoomsAboutTheMouseAltATenthCtrlTwice) {
  openTrack();
  const double unit = std::log(std::pow(4.0, -0.3));
  double exponents[3];
  const juce::ModifierKeys keys[] = {NONE, ALT, CTRL};
  for (int k = 0; k < 3; ++k) {
    setView({0}, 10, 50);
    const int x = xOf(sec(37));
    const SampleTime under = timeAt(x);
    wheel(static_cast<float>(x), 0.125f, keys[k]);
    const Zoom z = viewport().zoom();
    exponents[k] = std::log((z.end() - z.begin()) / static_cast<double>(sec(40))) / unit;
    // The time under the mouse keeps its place, to within a pixel.
    EXPECT_NEAR(static_cast<double>(timeAt(x)), static_cast<double>(under),
                (z.end() - z.begin()) / static_cast<double>(waveform()->getWidth()));
    EXPECT_EQ(undoSteps(), 1);
  }
  EXPECT_NEAR(exponents[0], 0.5, 1e-3);
  EXPECT_NEAR(exponents[1] / exponents[0], 0.1, 1e-3);
  EXPECT_NEAR(exponents[2] / exponents[0], 2.0, 1e-3);
}

TEST_F(MouseTest, EachGestureIsOneUndoStep) {
  openTrack();
  setMode(util::Mode::DRAW_LOOP_POINTS);
  setView({0});
  for (const double t : {20.0, 40.0})
    gesture(waveform(), {static_cast<float>(xOf(sec(t))), middle()},
            {static_cast<float>(xOf(sec(t))), middle()});
  EXPECT_EQ(viewport().loop_points().loop_point_size(), 3);
  EXPECT_EQ(undoSteps(), 2);

  setMode(util::Mode::DRAG);
  setView({0}, 20, 40);
  gesture(waveform(), {400, middle()}, {500, middle()}, 10);
  EXPECT_LT(viewport().zoom().begin(), sec(20));
  EXPECT_EQ(undoSteps(), 1);
  EXPECT_EQ(viewport().zoom().begin(), sec(20));

  setView({0, 20, 40});
  dragCursor(waveform()->cursors()[1], 100, 20);
  EXPECT_GT(pointTime(1), sec(24));
  EXPECT_EQ(undoSteps(), 1);
  EXPECT_EQ(pointTime(1), sec(20));

  // A click opens the caption's editor, after the press's own release handling: the five
  // keystrokes of the name are still one step. Each keystroke is stored before the next, as
  // when typed, and typed only while the editor has the focus (the peer hands keys to the
  // focused component); another test program's window may take the focus and end the edit,
  // and then the edit starts again.
  const auto typeName = [this]() -> bool {
    setView({0, 20, 40});
    juce::Label* caption = waveform()->cursors()[1]->caption();
    const auto focused = [this, caption] {
      auto* editor = caption->getCurrentTextEditor();
      return editor && window_->getPeer()->isFocused() && editor->hasKeyboardFocus(false);
    };
    window_->toFront(true);
    if (!caption->isShowing() || !pumpUntil([this] { return window_->getPeer()->isFocused(); }))
      return false;
    const juce::Point<float> at(caption->getWidth() - 6.0f, caption->getHeight() / 2.0f);
    gesture(caption, at, at);
    std::string typed;
    for (const char c : std::string("verse")) {
      if (!pumpUntil(focused, 1000))
        break;
      window_->getPeer()->handleKeyPress(juce::KeyPress(c, {}, static_cast<juce::juce_wchar>(c)));
      typed += c;
      if (!pumpUntil(
              [this, &typed] { return viewport().loop_points().loop_point(1).name() == typed; }))
        break;
    }
    const bool whole = typed == "verse" && focused();
    if (whole)
      window_->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
    else if (caption->isBeingEdited())
      caption->hideEditor(true);
    settle();
    return whole;
  };
  bool typed = false;
  for (int attempt = 0; attempt < 10 && !typed; ++attempt)
    typed = typeName();
  ASSERT_TRUE(typed);
  EXPECT_EQ(viewport().loop_points().loop_point(1).name(), "verse");
  EXPECT_EQ(undoSteps(), 1);
  EXPECT_EQ(viewport().loop_points().loop_point(1).name(), "");
}

TEST_F(MouseTest, CursorDragsKeepTheirLimits) {
  openTrack();
  setMode(util::Mode::SET_TIME);
  const float far = 2000;

  // 0.05 s short of the next loop point, and of the track's end.
  setView({0, 20, 30});
  dragCursor(waveform()->cursors()[1], far, 4);
  EXPECT_EQ(pointTime(1), sec(30) - GAP);
  setView({0, 20, 30});
  dragCursor(waveform()->cursors()[2], far, 4);
  EXPECT_EQ(pointTime(2), LENGTH - GAP);

  // Loop point 0 stays; one from its caption moves.
  setView({0, 20, 30});
  dragCursor(waveform()->cursors()[0], 200, 4);
  EXPECT_EQ(pointTime(0), 0);
  juce::Label* caption = waveform()->cursors()[1]->caption();
  const juce::Point<float> at(caption->getWidth() - 6.0f, caption->getHeight() / 2.0f);
  const int x = waveform()->cursors()[1]->getX();
  gesture(caption, at, at + juce::Point<float>(100, 0), 4);
  EXPECT_EQ(pointTime(1), timeAt(x + 100 + 5));
  EXPECT_FALSE(caption->isBeingEdited());

  // Neighbours 0.04 s apart leave no room: the point stays and the list keeps its order.
  setView({0, 20, 20.04, 20.08}, 19.5, 20.6);
  dragCursor(waveform()->cursors()[2], -300, 4);
  dragCursor(waveform()->cursors()[2], 300, 4);
  EXPECT_EQ(pointTime(1), sec(20));
  EXPECT_EQ(pointTime(2), sec(20.04));
  EXPECT_EQ(pointTime(3), sec(20.08));

  // The playback cursor moves from the start of the track, where a new track opens.
  setView({0, 20, 30});
  jumpTo(0);
  Cursor* timeCursor = waveform()->timeCursor();
  const juce::Point<float> start(6, middle());
  gesture(timeCursor, start, start + juce::Point<float>(static_cast<float>(xOf(sec(10))), 0), 4);
  EXPECT_NEAR(static_cast<double>(playTime()), static_cast<double>(sec(10)), sec(0.3));

  // A loop point before the dragged one deleted during the drag: the rest of the drag stores
  // nothing, and the point now at the dragged one's index stays.
  setView({0, 20, 30, 40});
  Cursor* third = waveform()->cursors()[2];
  const juce::Point<float> mid(static_cast<float>(third->getBounds().getCentreX()), middle());
  press(waveform(), mid);
  drag(waveform(), mid + juce::Point<float>(20, 0));
  settle();
  ASSERT_GT(pointTime(2), sec(30));
  Viewport shorter = viewport();
  shorter.mutable_loop_points()->mutable_loop_point()->DeleteSubrange(1, 1);
  data::setProto(shorter, track_, data::NOT_UNDOABLE);
  settle();
  drag(waveform(), mid + juce::Point<float>(-200, 0));
  release(waveform(), mid + juce::Point<float>(-200, 0));
  EXPECT_EQ(viewport().SerializeAsString(), shorter.SerializeAsString());
  // The release shows the stored points again.
  EXPECT_TRUE(pumpUntil([this] { return waveform()->cursors().size() == 3; }));
}

// A click or a drag of the playback cursor outside the selected segment moves nothing: the
// cursor, the current time and the player's position stay together, during the drag too.
TEST_F(MouseTest, ARefusedJumpLeavesCursorTimeAndPlaybackTogether) {
  openTrack();
  setMode(util::Mode::SET_TIME);
  setView({0, 1.5, 20, 45});
  Viewport v = viewport();
  v.mutable_loop_points()->mutable_loop_point(1)->set_selected(true);
  data::setProto(v, track_, data::NOT_UNDOABLE);
  settleView();
  jumpTo(sec(5));
  const auto together = [this](SampleTime t) {
    return waveform()->timeCursor()->getTime() == t && playTime() == t &&
           instance()->player_->selection()->getNextReadPosition() == t;
  };

  const auto x = static_cast<float>(xOf(sec(40)));
  gesture(waveform(), {x, middle()}, {x, middle()});
  pumpMessages(50);
  EXPECT_TRUE(together(sec(5))) << waveform()->timeCursor()->getTime() << " " << playTime();

  Cursor* timeCursor = waveform()->timeCursor();
  const juce::Point<float> at(timeCursor->getWidth() / 2.0f, middle());
  const juce::Point<float> from = waveform()->getLocalPoint(timeCursor, at);
  press(waveform(), from);
  // Straight out of the selection, to 25, 30, 35 and 40 seconds.
  juce::Point<float> to = from;
  for (int i = 1; i <= 4; ++i) {
    to = {static_cast<float>(xOf(sec(20 + 5 * i))), from.y};
    drag(waveform(), to);
    pumpMessages(10);
    EXPECT_TRUE(together(sec(5))) << i << ": " << waveform()->timeCursor()->getTime() << " "
                                  << playTime();
  }
  release(waveform(), to);
  EXPECT_TRUE(together(sec(5)));
}

TEST_F(MouseTest, PanStopsAtTheTracksEndsKeepingTheSpan) {
  openTrack();
  setMode(util::Mode::DRAG);
  for (const float dx : {3000.0f, -3000.0f}) {
    SCOPED_TRACE(dx);
    setView({0}, 10, 50);
    gesture(waveform(), {500, middle()}, {500 + dx, middle()}, 5);
    const Zoom z = viewport().zoom();
    EXPECT_EQ(z.end() - z.begin(), sec(40));
    EXPECT_EQ(z.begin(), dx > 0 ? 0 : LENGTH - sec(40));
  }
}

TEST_F(MouseTest, WithoutATrackNothingIsWritten) {
  setMode(util::Mode::DRAW_LOOP_POINTS);
  ASSERT_TRUE(current()->isEmpty());
  const util::file::VirtualFile none = current()->file();
  wheel(300, 0.5f, NONE);
  gesture(waveform(), {300, middle()}, {400, middle()}, 3);
  gesture(waveform(), {300, middle()}, {300, middle()}, 1, NONE, true);
  EXPECT_EQ(data::getProto<Viewport>(none).ByteSizeLong(), 0u);
  EXPECT_FALSE(undo()->canUndo());
  EXPECT_TRUE(dialogs_.requests.empty());
}

TEST_F(MouseTest, ADragWhoseTrackClosesLeavesTheNextTrackLive) {
  openTrack("first.wav");
  setView({0, 20, 30});
  const juce::Point<float> at(static_cast<float>(xOf(sec(20))), middle());
  press(waveform(), at);
  drag(waveform(), at + juce::Point<float>(30, 0));
  settle();
  ASSERT_TRUE(waveform()->model()->dragging);
  current()->setVirtualFile(util::file::VirtualFile(), false);
  settle();
  ASSERT_TRUE(current()->isEmpty());
  release(waveform(), {300, middle()});

  openTrack("second.wav");
  setView({0, 10, 20, 30});
  EXPECT_EQ(waveform()->cursors().size(), 4u);
  instance()->currentTime_->jumpToTime(sec(12));
  EXPECT_TRUE(pumpUntil([this] { return waveform()->timeCursor()->getTime() == sec(12); }));
}

// The window holds the X focus only while no other test program's window takes it: the click
// is repeated until one lands while it does.
TEST_F(MouseTest, AClickGivesTheWaveformTheFocus) {
  openTrack();
  setMode(util::Mode::SET_TIME);
  EXPECT_TRUE(pumpUntil([this] {
    window_->toFront(true);
    if (!window_->getPeer()->isFocused())
      return false;
    gesture(waveform(), {300, middle()}, {300, middle()});
    return waveform()->hasKeyboardFocus(false);
  }));
}

}  // namespace
}  // namespace test
}  // namespace orv
