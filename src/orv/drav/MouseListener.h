#pragma once

// What the mouse does on the waveform: a click sets the playback time, draws a loop point,
// toggles a segment's selection or zooms, by the program-wide Mode and the modifier keys (Ctrl
// stands for Command); a drag on the empty waveform pans the view; a drag on a cursor or its
// caption moves the playback time or the loop point; the wheel zooms about the mouse. Every
// gesture is one undo step. The instance makes one and adds it to the waveform as a mouse
// listener of the waveform and all its children, and as a listener of its wheel movements.

#include <juce_gui_basics/juce_gui_basics.h>

#include "orv/base/SampleTime.h"
#include "orv/data/DataListener.h"
#include "orv/util/Broadcaster.h"
#include "orv/util/Mode.pb.h"
#include "orv/util/Subscription.h"
#include "orv/util/file/VirtualFile.pb.h"
#include "orv/widget/waveform/MouseWheelEvent.h"
#include "orv/widget/waveform/Viewport.pb.h"

namespace orv {
namespace widget {
namespace waveform {
class Cursor;
class Waveform;
}  // namespace waveform
}  // namespace widget

namespace drav {

class Instance;

class MouseListener : public juce::MouseListener,
                      public data::DataListener<widget::waveform::Viewport>,
                      public data::DataListener<util::Mode>,
                      public util::Listener<const widget::waveform::MouseWheelEvent&> {
 public:
  explicit MouseListener(Instance* instance);
  ~MouseListener() override;

  void mouseDown(const juce::MouseEvent& e) override;
  void mouseDrag(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;

  virtual void operator()(const widget::waveform::MouseWheelEvent& wheel) override;
  virtual void setMode(const util::Mode& mode);
  virtual void operator()(const widget::waveform::Viewport&) override {}
  virtual void operator()(const util::Mode& mode) override { setMode(mode); }

  // What a click does with the modifiers of the last press on the waveform.
  util::Mode::Action getClickAction() const;

  // Remembers the pressed cursor: its x on the waveform, its index (-1: the playback time
  // cursor) and the times it may be dragged between.
  void clickCursor(int x, int index);
  void dragCursor(const juce::MouseEvent& e, widget::waveform::Cursor* cursor);

 private:
  widget::waveform::Waveform* waveform() const;
  bool trackLoaded() const;
  util::file::VirtualFile currentFile() const;
  SampleTime xToTime(int x) const;
  void zoom(juce::ModifierKeys modifiers, SampleTime time, double k);
  void toggleSelection(SampleTime time);
  void pan(const juce::MouseEvent& e);
  void openGroup();

  Instance* const instance_;

  SampleTime zoomBeginAtPress_ = 0;
  int cursorXAtPress_ = 0;
  juce::ModifierKeys modifiers_;
  SampleTime lowLimit_ = 0;
  SampleTime highLimit_ = 0;

  // The track and, for a pressed cursor, its index and the number of loop points when the
  // button went down: a drag changes nothing once they differ from the current ones.
  util::file::VirtualFile pressedFile_;
  int pressedIndex_ = -2;  // -2: no cursor pressed
  int pressedPoints_ = 0;

  // Deliveries come from the record store's update thread.
  juce::CriticalSection modeLock_;
  util::Mode mode_;

  // Whether the gesture under way opened an undo group, which its release then closes; a
  // group someone else opened (a caption's editor) stays open.
  bool groupOpened_ = false;

  // Last: detaches the listener parts before the members above go.
  util::Subscription<data::DataListener<widget::waveform::Viewport>, data::DataListener<util::Mode>,
                     util::Listener<const widget::waveform::MouseWheelEvent&>>
      subscription_{this};

  JUCE_DECLARE_NON_COPYABLE(MouseListener)
};

}  // namespace drav
}  // namespace orv
