#pragma once

// The vertical cursors over the waveform: the playback time cursor, which follows the playback
// position, and the loop-point cursors with their captions, which show a loop point's name, edit
// it on a single click and hold the toggle of its segment's selected flag. The waveform gives a
// loop-point cursor only to the points that show (see Waveform::cursors), and moves a cursor to
// another point by setIndex.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "orv/base/SampleTime.h"
#include "orv/gui/SimpleLabel.h"
#include "orv/util/Broadcaster.h"
#include "orv/util/Subscription.h"
#include "orv/util/file/VirtualFile.pb.h"
#include "orv/widget/waveform/Cursor.pb.h"
#include "orv/widget/waveform/Waveform.pb.h"

namespace orv {
namespace widget {
namespace waveform {

class Cursor;
class Waveform;

// The styles of the playback time cursor (red, a line 2 wide) and of loop-point cursors
// (yellow, a line 2 wide), parsed once. Cursors made with them share them.
const CursorProto& timeDesc();
const CursorProto& defaultDesc();

// The cursors' tooltips and the captions' title, in the current language. Converted once for
// every cursor that a change makes or translates: the cursors then share the same strings.
struct CursorTexts {
  static CursorTexts translated();
  juce::String timeTooltip, loopPointTooltip, captionTooltip, captionTitle;
};

// A loop point's caption: its name in a white rounded box, with the selection toggle of its
// segment at the left.
class OutlinedCursorLabel : public gui::SimpleLabel, private juce::Button::Listener {
 public:
  explicit OutlinedCursorLabel(Cursor* cursor);
  ~OutlinedCursorLabel() override;

  // Shows or hides the caption and its toggle as the waveform's options say.
  void setOptions(const WaveformProto& proto);

  juce::ToggleButton* button() { return &button_; }
  bool buttonShown() const { return buttonShown_; }
  Cursor* cursor() const { return cursor_; }

  // The loop point's whole name, which the caption may show cut: its tooltip gives it after
  // the hint set with setTooltip.
  void setFullName(const juce::String& name) { fullName_ = name; }
  juce::String getTooltip() override;

  void paint(juce::Graphics& g) override;
  void resized() override;

 protected:
  // An edit is one undo step: the group opens when the editor shows and closes when it goes
  // (or when the caption goes while it is open).
  void editorShown(juce::TextEditor* editor) override;
  void editorAboutToBeHidden(juce::TextEditor* editor) override;
  void textEditorTextChanged(juce::TextEditor& editor) override;

 private:
  void buttonClicked(juce::Button* button) override;
  void closeGroup();
  // The text starts right of the toggle while the toggle shows.
  void placeText();

  Cursor* const cursor_;
  juce::ToggleButton button_;
  juce::String fullName_;
  bool buttonShown_ = true;
  bool groupOpen_ = false;
};

// The waveform hands its options and language changes on to its cursors: a cursor listens to
// no record itself, so that thousands of them cost no listeners.
class Cursor : public juce::Component,
               public juce::SettableTooltipClient,
               public util::Listener<SampleTime>,
               public juce::Label::Listener {
 public:
  Cursor(const CursorProto& desc, Waveform* waveform, int index);
  ~Cursor() override;

  // Makes the caption and gives both the waveform's options, neither shown yet.
  virtual void init();
  // Shows this cursor (and a loop point's caption) on the waveform, behind its other
  // children.
  void attach();
  // The waveform's options: where the caption goes and whether it and its toggle show.
  void setOptions(const WaveformProto& proto);
  // A playback position, from the timer thread: moves the cursor unless a drag is under way.
  // A time on the column shown is the cursor's at once; one on another column becomes the
  // cursor's time as the message thread moves it there.
  virtual void operator()(SampleTime time) override;
  // Translates the tooltips anew.
  void languageChanged() { languageChanged(CursorTexts::translated()); }
  void languageChanged(const CursorTexts& texts);
  virtual void labelTextChanged(juce::Label* label) override;

  void setTime(SampleTime time);
  // A drag to `time`: false, not moving, for loop point 0 and for a loop point before
  // SMALLEST_TIME_SAMPLES.
  bool setDragTime(SampleTime time);
  SampleTime getTime() const;

  // Places the cursor at its time's column, the full height of the waveform. A move repaints
  // the column left and the one entered (JUCE repaints the waveform under a transparent child
  // that moves), a loop point's caption too.
  void layout();
  void layoutCaption();
  // Shows `text`, or "---" when empty, unless the caption is being edited.
  void setCaption(const juce::String& text);
  void resizeCaption();
  // Stores the caption's text as the loop point's name.
  void setText(const juce::String& text);

  int index() const { return index_; }
  // Makes this loop-point cursor the one of loop point `index`.
  void setIndex(int index) { index_ = index; }
  OutlinedCursorLabel* caption() { return caption_.get(); }
  Waveform* waveform() { return waveform_; }
  const CursorProto& desc() const { return *desc_; }

  void paint(juce::Graphics& g) override;

 private:
  // The stripe, the line and the hover colour, looked up once: a paint draws every cursor.
  static constexpr int NUMBER_OF_COLOURS = 3;

  // The column of `time` in the waveform's range. Under the lock.
  int columnOf(SampleTime time) const;
  // What follows a new time: the layout, and the caption before a loop point's cursor.
  void timeChanged();

  Waveform* const waveform_;
  // timeDesc() or defaultDesc(), or else a copy of the style given, in ownDesc_: thousands of
  // cursors share one.
  std::unique_ptr<CursorProto> ownDesc_;
  const CursorProto* desc_;
  juce::Colour colours_[NUMBER_OF_COLOURS];
  SampleTime time_ = 0;
  // The column of the last layout, and the latest position on another one while the move
  // there waits for the message thread: positions on the column shown move nothing and ask
  // for no message.
  int column_ = -1;
  bool movePosted_ = false;
  SampleTime movingTo_ = 0;
  int index_;
  std::unique_ptr<OutlinedCursorLabel> caption_;
  int captionWidth_ = 0;
  WaveformProto proto_;
  // Last: detaches the listener parts before the members above go.
  util::Subscription<util::Listener<SampleTime>> subscription_{this};

  JUCE_DECLARE_NON_COPYABLE(Cursor)
};

// A new cursor named "Cursor" for loop point `index` (-1: the playback time cursor) at `time`,
// made ready and translated.
// A cursor at `time`, laid out, its caption showing `name` ("---" when empty) and its toggle
// `selected` for a loop point (index not -1), then shown on the waveform unless `show` is
// false (attach() shows it). A component that shows asks the X server at each move or resize
// whether its window is minimised: one made whole before it shows costs no such round trip.
// `texts`: the tooltips to give it, translated now when null.
Cursor* makeCursor(const CursorProto& desc, Waveform* waveform, int index, SampleTime time,
                   const juce::String& name = {}, bool selected = false, bool show = true,
                   const CursorTexts* texts = nullptr);

// Adds a loop point at `time` to the file's Viewport, undoably, selected when the segment it
// falls in is selected. A time the list already holds stores nothing.
void addLoopPointToViewport(const util::file::VirtualFile& file, SampleTime time);

}  // namespace waveform
}  // namespace widget
}  // namespace orv
