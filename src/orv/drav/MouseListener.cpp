/*
 * Turns mouse presses, drags and wheel turns on the waveform and its cursors into time jumps,
 * zooms, pans and loop point edits. A press records the track, the modifiers and the starting
 * position or limits; each drag event is then worked out from that record and not from the event
 * before it. Changes go into the track's stored Viewport, except for jumps, which go to the
 * current time. The undo group opened during a press stays open until the release, so a whole
 * gesture is undone at once. The waveform's model is read and written under the waveform's lock.
 */
#include "orv/drav/MouseListener.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "orv/data/DataCenter.h"
#include "orv/data/Global.h"
#include "orv/data/Opener.h"
#include "orv/data/Proto.h"
#include "orv/data/UndoStack.h"
#include "orv/drav/Components.h"
#include "orv/drav/CurrentFile.h"
#include "orv/drav/CurrentTime.h"
#include "orv/drav/Instance.h"
#include "orv/util/LoopPoint.pb.h"
#include "orv/util/range/LoopPointSelection.h"
#include "orv/widget/waveform/Cursor.h"
#include "orv/widget/waveform/MakeZoom.h"
#include "orv/widget/waveform/Waveform.h"
#include "orv/widget/waveform/WaveformModel.h"

namespace orv {
namespace drav {

using widget::waveform::Cursor;
using widget::waveform::OutlinedCursorLabel;
using widget::waveform::Viewport;
using widget::waveform::Waveform;

namespace {

data::UndoStack* undoStack() { return data::getDC()->undoStack(); }

// Compares the serialized bytes, as protobuf messages have no equality operator.
bool sameFile(const util::file::VirtualFile& a, const util::file::VirtualFile& b) {
  return a.SerializeAsString() == b.SerializeAsString();
}

// The horizontal distance in pixels the mouse went since its button went down.
int dragDistance(const juce::MouseEvent& e) {
  return juce::roundToInt(e.position.x - e.mouseDownPosition.x);
}

}  // namespace

MouseListener::MouseListener(Instance* instance) : instance_(instance) {
  data::DataListener<Viewport>::initialiseLate();
  data::DataListener<util::Mode>::initialiseLate();
}

// When this goes away between a press and its release, no mouseUp will follow, so the open undo
// group is closed here.
MouseListener::~MouseListener() {
  subscription_.detach();
  if (groupOpened_)
    undoStack()->stopGroup();
}

Waveform* MouseListener::waveform() const {
  return instance_ && instance_->components_ ? instance_->components_->waveform_ : nullptr;
}

bool MouseListener::trackLoaded() const {
  return instance_ && instance_->currentFile_ && !instance_->currentFile_->isEmpty();
}

util::file::VirtualFile MouseListener::currentFile() const {
  return instance_->currentFile_->file();
}

// The caller must have checked that waveform() isn't null.
SampleTime MouseListener::xToTime(int x) const {
  Waveform* w = waveform();
  const juce::ScopedLock sl(w->lock());
  return w->model()->xToTime(x);
}

void MouseListener::setMode(const util::Mode& mode) {
  const juce::ScopedLock sl(modeLock_);
  mode_ = mode;
}

// Uses the modifiers stored at the press, so letting go of Shift during a pan doesn't end it. With
// SET_TIME as the click mode, Shift gives DRAG, Command ZOOM_IN, Command with Shift ZOOM_OUT, and
// Alt alone stays SET_TIME.
util::Mode::Action MouseListener::getClickAction() const {
  util::Mode::Action click;
  {
    const juce::ScopedLock sl(modeLock_);
    click = mode_.click();
  }
  const juce::ModifierKeys& m = modifiers_;
  const bool shift = m.isShiftDown();
  if (!shift && !m.isCtrlDown() && !m.isAltDown() && !m.isCommandDown() && !m.isRightButtonDown())
    return click;
  if (click == util::Mode::ZOOM_OUT)
    return shift ? util::Mode::ZOOM_IN : util::Mode::ZOOM_OUT;
  // Ctrl is Command here: Ctrl-click zooms, and the right button alone draws a loop point.
  if (m.isCommandDown() || click == util::Mode::ZOOM_IN)
    return shift ? util::Mode::ZOOM_OUT : util::Mode::ZOOM_IN;
  if (m.isRightButtonDown())
    return util::Mode::DRAW_LOOP_POINTS;
  return shift ? util::Mode::DRAG : util::Mode::SET_TIME;
}

// Opens at most one group per press, however many drag events ask for it; groupOpened_ tells
// mouseUp and the destructor whether there is one to close.
void MouseListener::openGroup() {
  if (!groupOpened_) {
    groupOpened_ = true;
    undoStack()->startGroup();
  }
}

void MouseListener::mouseDown(const juce::MouseEvent& e) {
  Waveform* w = waveform();
  // -2 means that no cursor is held, -1 is the playback cursor, and 0 and up index the loop
  // points. It is reset before the early return so that a drag can't act on an earlier press.
  pressedIndex_ = -2;
  if (!w || !trackLoaded())
    return;
  pressedFile_ = currentFile();
  if (e.eventComponent == w) {
    openGroup();
    const SampleTime time = xToTime(e.x);
    // Must be set before getClickAction(), which reads it.
    modifiers_ = e.mods;

    switch (getClickAction()) {
      case util::Mode::DRAG: {
        const Viewport viewport = data::getProto<Viewport>(pressedFile_);
        // pan() subtracts the whole distance from this begin, so it must stay fixed while the
        // stored zoom moves.
        zoomBeginAtPress_ = viewport.has_zoom() ? viewport.zoom().begin() : 0;
        break;
      }
      case util::Mode::DRAW_LOOP_POINTS:
        widget::waveform::addLoopPointToViewport(pressedFile_, time);
        break;
      case util::Mode::SET_TIME:
        if (instance_->currentTime_)
          instance_->currentTime_->jumpToTime(time);
        break;
      case util::Mode::TOGGLE_SELECTION: toggleSelection(time); break;
      case util::Mode::ZOOM_IN: zoom(modifiers_, time, 1.0); break;
      case util::Mode::ZOOM_OUT: zoom(modifiers_, time, -1.0); break;
      default: break;
    }
    w->grabKeyboardFocus();
  } else if (auto* cursor = dynamic_cast<Cursor*>(e.eventComponent)) {
    clickCursor(cursor->getX(), cursor->index());
  } else if (auto* caption = dynamic_cast<OutlinedCursorLabel*>(e.eventComponent)) {
    clickCursor(caption->cursor()->getX(), caption->cursor()->index());
  }
}

// Flips the selected flag of the loop point whose segment holds the time. An empty list has no
// such point, hence the check first.
void MouseListener::toggleSelection(SampleTime time) {
  if (data::getProto<Viewport>(pressedFile_).loop_points().loop_point_size() == 0) {
    LOG(ERROR) << "no loops";
    return;
  }
  data::Opener<Viewport> viewport(data::getData<Viewport>(pressedFile_), data::UNDOABLE);
  util::LoopPointList* list = viewport->mutable_loop_points();
  util::LoopPoint* point = list->mutable_loop_point(audio::segmentAt(*list, time));
  point->set_selected(!point->selected());
}

// Fixes how far the pressed cursor may travel. The playback cursor gets the whole track; a loop
// point stays 0.05 seconds away from its neighbours, or from the track's ends. At 44100 samples
// per second the gap is 2205, so a point between neighbours at 44100 and 88200 may go from 46305
// to 85995.
void MouseListener::clickCursor(int x, int index) {
  cursorXAtPress_ = x;
  pressedIndex_ = index;
  const SampleTime length = instance_->currentFile_->length();
  if (index == -1) {
    lowLimit_ = 0;
    highLimit_ = length;
    return;
  }
  const util::LoopPointList list = data::getProto<Viewport>(pressedFile_).loop_points();
  // The count lets dragCursor() notice that points were added or removed during the drag, when the
  // index may mean another point.
  pressedPoints_ = list.loop_point_size();
  if (index < 0 || index >= pressedPoints_) {
    pressedIndex_ = -2;
    return;
  }
  const auto gap = static_cast<SampleTime>(list.sample_rate() * 0.05);
  lowLimit_ = (index == 0 ? 0 : list.loop_point(index - 1).time()) + gap;
  highLimit_ =
      (index + 1 < pressedPoints_ ? list.loop_point(index + 1).time() : list.length()) - gap;
}

void MouseListener::mouseDrag(const juce::MouseEvent& e) {
  Waveform* w = waveform();
  if (!w || !trackLoaded())
    return;
  if (auto* cursor = dynamic_cast<Cursor*>(e.eventComponent))
    dragCursor(e, cursor);
  else if (auto* caption = dynamic_cast<OutlinedCursorLabel*>(e.eventComponent))
    dragCursor(e, caption->cursor());
  else if (e.eventComponent == w && getClickAction() == util::Mode::DRAG)
    pan(e);
}

void MouseListener::pan(const juce::MouseEvent& e) {
  if (!sameFile(pressedFile_, currentFile()))
    return;
  SampleTime dt;
  {
    Waveform* w = waveform();
    const juce::ScopedLock sl(w->lock());
    const widget::waveform::WaveformModel& model = *w->model();
    const util::Range<SampleTime> r = model.getTimeRange();
    if (model.width <= 0 || r.end <= r.begin)
      return;
    // Pixels divided by pixels per sample. With 1000 pixels showing 100000 samples, a drag of 50
    // pixels to the right gives 5000, and the view begins 5000 samples earlier than at the press.
    dt = static_cast<SampleTime>(dragDistance(e) /
                                 (static_cast<double>(model.width) / (r.end - r.begin)));
  }
  const SampleTime length = instance_->currentFile_->length();
  Viewport viewport = data::getProto<Viewport>(pressedFile_);
  widget::waveform::Zoom* zoom = viewport.mutable_zoom();
  const SampleTime span = (zoom->has_end() ? zoom->end() : length) - zoom->begin();
  const SampleTime begin = std::max<SampleTime>(0, zoomBeginAtPress_ - dt);
  const SampleTime end = std::min(begin + span, length);
  // Counting back from the limited end keeps the span the same at the end of the track. With a
  // length of 200000 and a span of 100000, a begin of 120000 becomes 100000.
  zoom->set_begin(end - span);
  zoom->set_end(end);
  data::setProto(viewport, pressedFile_, data::UNDOABLE);
}

void MouseListener::dragCursor(const juce::MouseEvent& e, Cursor* c) {
  Waveform* w = waveform();
  {
    const juce::ScopedLock sl(w->lock());
    // Set even when the cursor turns out not to move; mouseUp() clears it.
    w->model()->dragging = true;
  }
  const int index = c->index();
  // The first loop point, at the start of the track, stays; the playback cursor moves from 0.
  if (index != -1 && std::llabs(c->getTime()) < 45)
    return;
  // The press was on another cursor, another track or another list of loop points.
  if (index != pressedIndex_ || !sameFile(pressedFile_, currentFile()))
    return;
  // Neighbours closer than twice the gap leave the point no room.
  if (lowLimit_ > highLimit_)
    return;
  // Starts from the cursor's x at the press, because the cursor itself moves during the drag and
  // adding the full distance to its present x would count it twice.
  const SampleTime t =
      std::clamp(xToTime(cursorXAtPress_ + dragDistance(e) + 5), lowLimit_, highLimit_);
  if (index == -1) {
    // The cursor shows where the jump went: nowhere, when the time lies outside the selection.
    if (CurrentTime* time = instance_->currentTime_.get()) {
      time->jumpToTime(t);
      c->setDragTime(time->time());
    }
    return;
  }
  // The point is moved in the record itself: a copy of a long list at every step would make
  // the drag lag behind the mouse.
  data::Data* const record = data::getData<Viewport>(pressedFile_);
  if (!record)
    return;
  const auto samePoints = [&](const Viewport& viewport) {
    return viewport.loop_points().loop_point_size() == pressedPoints_ &&
           index < viewport.loop_points().loop_point_size();
  };
  {
    // This first look keeps the cursor from moving for a list that has changed. The check is
    // repeated once the record is open for writing, as the list may change in between.
    const data::Reader<Viewport> viewport(record);
    if (!viewport.get() || !samePoints(*viewport))
      return;
  }
  // Nothing is stored and no undo group is opened when the cursor doesn't take the new time.
  if (!c->setDragTime(t))
    return;
  // The whole drag is one undo step.
  openGroup();
  const data::Opener<Viewport> viewport(record, data::UNDOABLE);
  if (viewport.get() && samePoints(*viewport))
    viewport->mutable_loop_points()->mutable_loop_point(index)->set_time(t);
}

void MouseListener::mouseUp(const juce::MouseEvent&) {
  if (Waveform* w = waveform()) {
    bool dragged;
    util::LoopPointList points;
    {
      const juce::ScopedLock sl(w->lock());
      dragged = w->model()->dragging;
      w->model()->dragging = false;
      // Copied under the lock so that adjustCursors() can run after it is released.
      points = w->model()->viewport.loop_points();
    }
    // While dragging the cursors were not rebuilt: they show the stored loop points again.
    if (dragged)
      w->adjustCursors(points, {});
  }
  // Done even when there is no waveform any more, or the group would stay open and take in later
  // edits.
  if (groupOpened_) {
    groupOpened_ = false;
    undoStack()->stopGroup();
  }
  pressedIndex_ = -2;
}

void MouseListener::operator()(const widget::waveform::MouseWheelEvent& wheel) {
  Waveform* w = waveform();
  if (!w || wheel.event.eventComponent != w || !trackLoaded())
    return;
  const SampleTime time = xToTime(wheel.event.x);
  // A total wheel delta of 0.25 gives 1.0, the same amount as a zoom click; a negative delta gives
  // the opposite sign.
  zoom(wheel.event.mods, time, static_cast<double>(wheel.deltaX + wheel.deltaY) * 4.0);
}

// The sign of k gives the direction, and the modifiers scale it: Alt to a tenth, else Command to
// double. Alt wins when both are down. A Ctrl-click in SET_TIME mode therefore zooms with 2.0.
void MouseListener::zoom(juce::ModifierKeys modifiers, SampleTime time, double k) {
  const double factor = modifiers.isAltDown() ? 0.1 : modifiers.isCommandDown() ? 2.0 : 1.0;
  const util::file::VirtualFile file = currentFile();
  Viewport viewport = data::getProto<Viewport>(file);
  *viewport.mutable_zoom() =
      widget::waveform::makeZoom(viewport.zoom(), instance_->currentFile_->length(),
                                 instance_->getSourceSampleRate(), factor * k, time);
  data::setProto(viewport, file, data::UNDOABLE);
}

}  // namespace drav
}  // namespace orv
