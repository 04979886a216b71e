/*
 * Draws and moves the vertical cursors over the waveform and lets loop-point names be edited in
 * their captions. A new time, from setTime or from a playback position handed to the message
 * thread, passes through timeChanged to layout, which turns it into a column; layoutCaption then
 * fits the caption in front of the next cursor. Typed names and toggle clicks go to the Waveform,
 * which stores them. The waveform's lock guards the time, the pending move and the layout; it is
 * re-entrant, so a method holding it may call another that takes it. makeCursor shows the order of
 * calls that a new cursor needs.
 */
#include "orv/widget/waveform/Cursor.h"

#include <glog/logging.h>

#include <cmath>

#include "orv/base/Trans.h"
#include "orv/data/Copy.h"
#include "orv/data/DataCenter.h"
#include "orv/data/Global.h"
#include "orv/data/Proto.h"
#include "orv/data/UndoStack.h"
#include "orv/gui/AccessibleName.h"
#include "orv/gui/Color.h"
#include "orv/gui/LabelEditor.h"
#include "orv/gui/audio/LoopPointLimit.h"
#include "orv/util/LoopPointLimits.h"
#include "orv/util/range/LoopPointSelection.h"
#include "orv/widget/waveform/SmallestTime.h"
#include "orv/widget/waveform/Viewport.pb.h"
#include "orv/widget/waveform/Waveform.h"

namespace orv {
namespace widget {
namespace waveform {

namespace {

const Trans t_TIME_CURSOR_TOOLTIP(
    "Playback Time Cursor: This follows the current time during playback. You can also drag it "
    "around to set the current playback time.",
    __FILE__, __LINE__);
const Trans t_LOOP_POINT_TOOLTIP(
    "Loop Point:  You can drag it around on the waveform, or you can click on the label above "
    "and to the right to edit its name.",
    __FILE__, __LINE__);
const Trans t_LOOP_POINT_CAPTION("Loop Point Name: Edit the Loop Point's name by clicking here.",
                                 __FILE__, __LINE__);

// Cursors are drawn over the waveform: their widget is transparent.
CursorProto parseStyle(const char* text) {
  CursorProto desc;
  // A text that does not parse is logged, and the style still comes back, transparent like the
  // others.
  if (!copy::copy(std::string(text), &desc))
    LOG(ERROR) << "Bad cursor style " << text;
  desc.mutable_widget()->set_transparent(true);
  return desc;
}

data::UndoStack* undoStack() { return data::getDC()->undoStack(); }

}  // namespace

CursorTexts CursorTexts::translated() {
  CursorTexts texts;
  texts.timeTooltip = t_TIME_CURSOR_TOOLTIP;
  texts.loopPointTooltip = t_LOOP_POINT_TOOLTIP;
  texts.captionTooltip = t_LOOP_POINT_CAPTION;
  // Derived from the caption's tooltip, so it has to come after that one is set.
  texts.captionTitle = gui::tooltipTitle(texts.captionTooltip);
  return texts;
}

const CursorProto& timeDesc() {
  // Built on the first call and the same object from then on. Cursor's constructor recognises the
  // shared styles by address, so returning a copy here would make every cursor keep its own.
  static const CursorProto desc =
      parseStyle("widget { colors { color { name: \"red\" } } } line { thickness: 2.0 }");
  return desc;
}

const CursorProto& defaultDesc() {
  static const CursorProto desc =
      parseStyle("widget { colors { color { name: \"yellow\" } } } line { thickness: 2.0 }");
  return desc;
}

// --- OutlinedCursorLabel --------------------------------------------------------------------

OutlinedCursorLabel::OutlinedCursorLabel(Cursor* cursor)
    : gui::SimpleLabel("", ""), cursor_(cursor) {
  // One click opens the editor, and losing the focus keeps the typed text instead of discarding
  // it.
  setEditable(true, false, false);
  // Black on the white box, whatever the look-and-feel's label colours.
  setColour(juce::Label::textColourId, juce::Colours::black);
  button_.setColour(juce::ToggleButton::tickColourId, juce::Colours::black);
  button_.setColour(juce::ToggleButton::tickDisabledColourId, juce::Colours::black);
  button_.addListener(this);
  // A step of the time cursor over the caption repaints a strip of it: the box, the text and
  // the toggle are drawn once into an image of the caption's size, and the strip copied.
  setBufferedToImage(true);
}

OutlinedCursorLabel::~OutlinedCursorLabel() {
  // ~Label drops an open editor without telling this class: close the edit's undo group here,
  // or every later change of the record would merge into one step.
  if (isBeingEdited())
    hideEditor(true);
  closeGroup();
  button_.removeListener(this);
}

void OutlinedCursorLabel::setOptions(const WaveformProto& proto) {
  buttonShown_ = proto.show_selection_buttons();
  if (buttonShown_) {
    addAndMakeVisible(button_);
  } else {
    removeChildComponent(&button_);
  }
  setVisible(proto.show_cursor_labels());
  // The text's border and the measured width both depend on buttonShown_ and make the same room
  // for the toggle, so both have to follow a change of it.
  placeText();
  cursor_->resizeCaption();
  cursor_->repaint();
}

juce::String OutlinedCursorLabel::getTooltip() {
  const juce::String hint = juce::Label::getTooltip();
  return fullName_.isEmpty() ? hint : hint + "\n" + fullName_;
}

void OutlinedCursorLabel::resized() {
  juce::Label::resized();
  button_.setSize(getHeight(), getHeight());
  placeText();
}

void OutlinedCursorLabel::placeText() {
  // The look-and-feel's own border, and as much more at the left as the caption's width
  // gives the toggle (Cursor::resizeCaption).
  const juce::BorderSize<int> plain(1, 5, 1, 5);
  // A caption 18 high with its toggle showing gets a left border of 5 + 18 - 2 = 21, and
  // resizeCaption adds the same 16 to its width.
  setBorderSize(buttonShown_
                    ? juce::BorderSize<int>(plain.getTop(), plain.getLeft() + getHeight() - 2,
                                            plain.getBottom(), plain.getRight())
                    : plain);
}

void OutlinedCursorLabel::paint(juce::Graphics& g) {
  const juce::Rectangle<float> box(1.0f, 1.0f, static_cast<float>(getWidth() - 2),
                                   static_cast<float>(getHeight() - 2));
  // The box goes first so that the label's text lands on top of it. It is inset by a pixel so that
  // the edge of the component does not cut its outline.
  g.setColour(juce::Colours::white);
  g.fillRoundedRectangle(box, 3.0f);
  g.setColour(juce::Colours::black);
  g.drawRoundedRectangle(box, 3.0f, 0.6f);
  juce::Label::paint(g);
}

void OutlinedCursorLabel::buttonClicked(juce::Button* button) {
  // The index is asked for at the click, because setIndex may have given this cursor another loop
  // point since it was made.
  cursor_->waveform()->setSelected(cursor_->index(), button->getToggleState());
}

void OutlinedCursorLabel::editorShown(juce::TextEditor* editor) {
  gui::endEditingAtOnce(editor);
  editor->setTitle(getTitle());
  editor->setInputRestrictions(util::MAX_LOOP_POINT_NAME_LENGTH);
  juce::Label::editorShown(editor);
  if (buttonShown_)
    removeChildComponent(&button_);
  // textEditorTextChanged stores each change as an undoable write, so typing "Verse" letter by
  // letter makes five; the group turns them into one undo step.
  if (!groupOpen_) {
    groupOpen_ = true;
    undoStack()->startGroup();
  }
}

void OutlinedCursorLabel::editorAboutToBeHidden(juce::TextEditor* editor) {
  juce::Label::editorAboutToBeHidden(editor);
  // The label passes on its final text after this, with the group closed. textEditorTextChanged
  // has stored that text already, so Waveform::setCursorText finds the name unchanged and adds no
  // undo step.
  closeGroup();
  if (buttonShown_)
    addAndMakeVisible(button_);
}

void OutlinedCursorLabel::textEditorTextChanged(juce::TextEditor& editor) {
  // Read first: once the focus has left the window the label ends the edit here and deletes
  // the editor (storing its text itself).
  const juce::String text = editor.getText();
  juce::Label::textEditorTextChanged(editor);
  cursor_->setText(text);
}

// groupOpen_ pairs each startGroup with one stopGroup: the editor's hiding and the destructor both
// come here, and the second finds nothing to close.
void OutlinedCursorLabel::closeGroup() {
  if (groupOpen_) {
    groupOpen_ = false;
    undoStack()->stopGroup();
  }
}

// --- Cursor ---------------------------------------------------------------------------------

Cursor::Cursor(const CursorProto& desc, Waveform* waveform, int index)
    : juce::Component("Cursor"), waveform_(waveform), index_(index) {
  // Compared by address, not by content. Any other style is copied, so the caller's may go once
  // the constructor returns.
  if (&desc == &timeDesc() || &desc == &defaultDesc()) {
    desc_ = &desc;
  } else {
    ownDesc_ = std::make_unique<CursorProto>(desc);
    ownDesc_->mutable_widget()->set_transparent(true);
    desc_ = ownDesc_.get();
  }
}

Cursor::~Cursor() {
  // Detached first, so that no playback position arrives while the parts are taken down. The
  // caption is owned here but is a child of the waveform, not of this cursor.
  subscription_.detach();
  if (caption_) {
    caption_->removeListener(this);
    waveform_->removeChildComponent(caption_.get());
    caption_.reset();
  }
  waveform_->removeChildComponent(this);
}

void Cursor::init() {
  auto caption = std::make_unique<OutlinedCursorLabel>(this);
  const juce::ScopedLock sl(waveform_->lock());
  // Set before setOptions runs, which reaches resizeCaption through the caption: with caption_
  // still null, that would return without measuring anything.
  caption_ = std::move(caption);
  for (int i = 0; i < NUMBER_OF_COLOURS; ++i)
    colours_[i] = gui::color::get(desc_->widget().colors(), i);
  setRepaintsOnMouseActivity(true);
  setMouseCursor(juce::MouseCursor::DraggingHandCursor);
  setOptions(waveform_->model()->proto);
}

void Cursor::attach() {
  const juce::ScopedLock sl(waveform_->lock());
  setVisible(true);
  // Position 0 is the back, so the caption, added second, lies behind its cursor.
  // addChildComponent leaves visibility alone: the caption shows only if setOptions left it
  // visible.
  waveform_->addChildComponent(this, 0);
  if (index_ != -1) {
    waveform_->addChildComponent(caption_.get(), 0);
    caption_->addListener(this);
  }
}

void Cursor::setOptions(const WaveformProto& proto) {
  const juce::ScopedLock sl(waveform_->lock());
  proto_ = proto;
  if (caption_)
    caption_->setOptions(proto);
  if (caption_ && index_ != -1)
    caption_->setVisible(proto_.show_cursor_labels());
  layout();
  // layout places the caption only when the cursor itself moves, but new options can move the
  // caption alone.
  layoutCaption();
}

// Say column 120 is shown. A position on 120 just updates time_; the first one on 121 posts a
// message; those that come before the message runs overwrite movingTo_, so the cursor lands on the
// latest. Positions that arrive during a drag are dropped.
void Cursor::operator()(SampleTime time) {
  {
    const juce::ScopedLock sl(waveform_->lock());
    if (waveform_->model()->dragging)
      return;
    // Playing, the position comes some fifty times a second and moves a column every few
    // hundred milliseconds at the widest zoom: the message thread hears only of the moves,
    // and takes the latest position when it makes one.
    if (movePosted_) {
      movingTo_ = time;
      return;
    }
    if (columnOf(time) == column_) {
      time_ = time;
      return;
    }
    movingTo_ = time;
    movePosted_ = true;
  }
  // The cursor may be deleted before the message runs; the safe pointer is then null.
  juce::Component::SafePointer<Cursor> cursor(this);
  juce::MessageManager::callAsync([cursor] {
    if (!cursor)
      return;
    {
      const juce::ScopedLock sl(cursor->waveform_->lock());
      // A time set since (a drag) has taken the move's place.
      if (!cursor->movePosted_)
        return;
      // Cleared in the same hold of the lock that reads movingTo_, so a position either joins this
      // move or can post a new one.
      cursor->movePosted_ = false;
      cursor->time_ = cursor->movingTo_;
    }
    cursor->timeChanged();
  });
}

void Cursor::languageChanged(const CursorTexts& texts) {
  setTooltip(index_ == -1 ? texts.timeTooltip : texts.loopPointTooltip);
  if (caption_) {
    caption_->setTooltip(texts.captionTooltip);
    caption_->setTitle(texts.captionTitle);
  }
}

void Cursor::labelTextChanged(juce::Label* label) { setText(label->getText()); }

void Cursor::setText(const juce::String& text) {
  // Without the waveform's lock: writing the name reads the waveform's record, whose binding
  // lock a delivery holds when it takes the waveform's lock.
  waveform_->setCursorText(index_, text);
  layoutCaption();
}

void Cursor::setTime(SampleTime time) {
  {
    const juce::ScopedLock sl(waveform_->lock());
    time_ = time;
    // Withdraws a move still waiting for the message thread, which would otherwise put an older
    // playback position over this time.
    movePosted_ = false;
  }
  timeChanged();
}

void Cursor::timeChanged() {
  layout();
  // The caption before this cursor may reach it now, or have room again.
  if (index_ >= 1) {
    const juce::ScopedLock sl(waveform_->lock());
    if (Cursor* before = waveform_->neighbour(this, -1))
      before->layoutCaption();
  }
}

bool Cursor::setDragTime(SampleTime time) {
  const juce::ScopedLock sl(waveform_->lock());
  // The playback cursor, index -1, takes any time. Loop point 2 dragged to 9999 is refused, and to
  // 10000 it moves.
  if (index_ != -1 && (index_ == 0 || time < SMALLEST_TIME_SAMPLES))
    return false;
  setTime(time);
  return true;
}

SampleTime Cursor::getTime() const {
  const juce::ScopedLock sl(waveform_->lock());
  return time_;
}

int Cursor::columnOf(SampleTime time) const {
  const WaveformModel& model = *waveform_->model();
  const util::Range<SampleTime> r = model.getTimeRange();
  // A range this narrow puts every time on column 0. Waveform::shownLoopPoints makes the same
  // test, and the two must agree, or the points chosen would not match the columns of their
  // cursors.
  return r.end - r.begin <= SMALLEST_TIME_SAMPLES ? 0 : model.timeToX(time);
}

void Cursor::layout() {
  const juce::ScopedLock sl(waveform_->lock());
  const auto cw = static_cast<int>(desc_->component_width());
  const auto w = static_cast<int>(desc_->width());
  const int x = columnOf(time_);
  // Kept for operator(), which compares the column of each new position with it.
  column_ = x;
  const juce::Rectangle<int> old = getBounds();
  // Centres the component on its column: 7 wide with a width of 1, it has its left edge at 97 for
  // column 100.
  setBounds(x - (cw - w) / 2, 0, cw, waveform_->getHeight());
  if (index_ != -1 && getBounds() != old) {
    waveform_->repaint(old);
    waveform_->repaint(getBounds());
    layoutCaption();
  }
}

void Cursor::layoutCaption() {
  const juce::ScopedLock sl(waveform_->lock());
  if (!caption_)
    return;
  const int c = getX();
  const int ch = caption_->getHeight();
  const auto cw = static_cast<int>(desc_->component_width());
  const Cursor* next = index_ >= 0 ? waveform_->neighbour(this, 1) : nullptr;
  const int right = next ? next->getX() : waveform_->getWidth();
  // Captions on the same side as the time labels stand 15 from the edge, else 6. At height 200, a
  // caption 18 high, alone at the bottom, has y = 200 - 6 - 18 = 176.
  const int offset = proto_.show_labels_at_top() != proto_.show_times_at_top() ? 6 : 15;
  const int y = proto_.show_labels_at_top() ? offset : getHeight() - offset - ch;
  const juce::Rectangle<int> old = caption_->getBounds();
  // Cut from the full captionWidth_, not from the present width, so a caption grows back when the
  // next cursor moves away. With this cursor at 100 and the next at 140 it may be 35 wide; with
  // the next at 104 the room is -1, which JUCE takes as 0.
  caption_->setBounds(c + cw - 3, y, std::min(captionWidth_, right - 5 - c), ch);
  if (index_ != -1 && caption_->getBounds() != old) {
    waveform_->repaint(old);
    waveform_->repaint(caption_->getBounds());
  }
}

void Cursor::setCaption(const juce::String& text) {
  if (caption_ && !caption_->isBeingEdited())
    caption_->setText(text.isEmpty() ? juce::String("---") : text, juce::dontSendNotification);
  if (caption_)
    caption_->setFullName(text);
  resizeCaption();
}

void Cursor::resizeCaption() {
  if (!caption_)
    return;
  const juce::Font font = caption_->getFont();
  const int height = static_cast<int>(font.getHeight() + 4);
  // Text 60 wide in a font 14 high gives 70 by 18, and 86 by 18 with the toggle. This is the full
  // width; layoutCaption cuts it to the room there is.
  int width = juce::roundToInt(font.getStringWidthFloat(caption_->getText())) + 10;
  if (caption_->buttonShown())
    width += height - 2;
  captionWidth_ = width;
  caption_->setSize(width, height);
}

void Cursor::paint(juce::Graphics& g) {
  const auto m = static_cast<int>(desc_->widget().margin());
  const auto dw = static_cast<int>(desc_->display_width());
  const auto cw = static_cast<int>(desc_->component_width());
  const juce::ScopedLock sl(waveform_->lock());
  const int h = getHeight();
  // Under the mouse a loop point's stripe takes the hover colour and its line takes the stripe's
  // usual one.
  const bool hovering = index_ != -1 && (isMouseOver() || isMouseButtonDown());
  g.setColour(colours_[hovering ? 2 : 0]);
  g.fillRect((cw - dw) / 2, m, dw, h - 2 * m);
  g.setColour(colours_[hovering ? 0 : 1]);
  const float x = static_cast<float>(cw) / 2.0f;
  const juce::Line<float> line(x, static_cast<float>(m), x, static_cast<float>(h - m));
  const float thickness = desc_->has_line() ? desc_->line().thickness() : 1.0f;
  const auto& dashing = desc_->line().dashing();
  if (dashing.empty()) {
    // The same pixels as drawLine's path, which would be laid out over the whole height at
    // every step of the time cursor.
    g.fillRect(juce::Rectangle<float>(x - thickness / 2.0f, line.getStartY(), thickness,
                                      line.getEndY() - line.getStartY()));
  } else if (line.getLength() >= 0.1f) {
    g.drawDashedLine(line, dashing.data(), dashing.size(), thickness);
  }
}

Cursor* makeCursor(const CursorProto& desc, Waveform* waveform, int index, SampleTime time,
                   const juce::String& name, bool selected, bool show, const CursorTexts* texts) {
  // The caller owns the result. init comes first because it makes the caption that the later steps
  // fill.
  auto* cursor = new Cursor(desc, waveform, index);
  cursor->init();
  cursor->setTime(time);
  if (texts)
    cursor->languageChanged(*texts);
  else
    cursor->languageChanged();
  if (index != -1) {
    // Sent without notification, as a notified change would reach buttonClicked and write the flag
    // back as an undoable step.
    cursor->caption()->button()->setToggleState(selected, juce::dontSendNotification);
    cursor->setCaption(name);
  }
  if (show)
    cursor->attach();
  return cursor;
}

void addLoopPointToViewport(const util::file::VirtualFile& file, SampleTime time) {
  Viewport viewport = data::getProto<Viewport>(file);
  util::LoopPointList* points = viewport.mutable_loop_points();

  util::LoopPointList add;
  add.set_length(points->length());
  add.set_sample_rate(points->sample_rate());
  util::LoopPoint* point = add.add_loop_point();
  point->set_time(time);
  // The new point takes the flag of the segment it splits: with points at 0 and 50000, one at
  // 60000 gets the flag of the second. An empty list has no segment to ask.
  if (points->loop_point_size() > 0)
    point->set_selected(points->loop_point(audio::segmentAt(*points, time)).selected());

  util::LoopPointList merged = audio::addLoopPoints(*points, add);
  // A time the list already holds would make an empty segment and two cursors in one place.
  if (merged.loop_point_size() == points->loop_point_size() ||
      !gui::audio::loopPointsFit(merged.loop_point_size()))
    return;
  *points = merged;
  data::setProto(viewport, file, data::UNDOABLE);
}

}  // namespace waveform
}  // namespace widget
}  // namespace orv
