#pragma once

// The large view of the current track: its thumbnail over the visible range, the selected
// segments in their own colours, the time grid, a cursor with an editable caption per loop
// point, the playback time cursor, and the drop hint while no track is shown. It places the
// main layout's mode selector and command bar over its corners and passes wheel movements on
// to its listeners.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

#include "orv/app/LanguageListener.h"
#include "orv/base/SampleTime.h"
#include "orv/data/DataListener.h"
#include "orv/util/Broadcaster.h"
#include "orv/util/Disableable.h"
#include "orv/util/Mode.pb.h"
#include "orv/util/StateListener.h"
#include "orv/util/Subscription.h"
#include "orv/util/file/VirtualFile.pb.h"
#include "orv/util/range/Range.h"
#include "orv/widget/waveform/MouseWheelEvent.h"
#include "orv/widget/waveform/Viewport.pb.h"
#include "orv/widget/waveform/Waveform.pb.h"
#include "orv/widget/waveform/WaveformModel.h"

namespace juce {
class AudioThumbnail;
}

namespace orv {
namespace widget {
namespace waveform {

class Cursor;
class WaveformPainter;

class Waveform : public juce::Component,
                 public util::Disableable,
                 public juce::SettableTooltipClient,
                 public data::DataListener<Viewport>,
                 public app::LanguageListener,
                 public data::DataListener<util::Mode>,
                 public data::DataListener<WaveformProto>,
                 public util::StateListener<const util::Range<SampleTime>&>,
                 public util::Broadcaster<const MouseWheelEvent&> {
 public:
  // Where a double-click sends the chosen file while no track is loaded: the listener, or null
  // while a track is loaded (or nobody is set to receive it).
  using OpenTarget = std::function<util::Listener<const util::file::VirtualFile&>*()>;

  Waveform();
  ~Waveform() override;

  // Makes the painter, a fresh model and the playback time cursor, and starts listening to
  // the records and the playback position.
  void init();

  virtual void operator()(const util::Mode& mode) override;
  virtual void operator()(const WaveformProto& proto) override;
  virtual void operator()(const Viewport& viewport) override;
  // A newly filled range of the track buffer, told by the filler thread on the message thread:
  // draws its columns anew.
  virtual void operator()(const util::Range<SampleTime>& filled) override;
  virtual void languageChanged() override;

  void resized() override;
  void paint(juce::Graphics& g) override;
  // Ends the start-up's step log (GLOG_v=1) at the first paint of a track, cursors and all.
  void paintOverChildren(juce::Graphics& g) override;
  void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
  void mouseDoubleClick(const juce::MouseEvent& event) override;

  // Lays out the cursors and captions, places the mode selector and the command bar, and
  // repaints the whole view.
  void layout();
  void repaintRange(const util::Range<SampleTime>& r);
  // Loop point i's selected flag, or its name, stored undoably (a name only when it differs).
  void setSelected(int i, bool selected);
  void setCursorText(int i, const juce::String& text);
  // Gives a cursor to each loop point that shows (see cursors()), brings the cursors' times,
  // names and selection toggles up to date and repaints the changed ranges.
  void adjustCursors(const util::LoopPointList& loopPoints,
                     const util::Range<SampleTime>::Vector& changed);

  // The track buffer's thumbnail (not owned); null: none yet. Each of its values sums up
  // `samplesPerValue` frames of the track. After init.
  void setThumbnail(juce::AudioThumbnail* thumbnail, int samplesPerValue);
  void setOpenTarget(OpenTarget target);

  juce::CriticalSection& lock() const { return lock_; }
  WaveformModel* model() { return model_.get(); }
  const WaveformModel* model() const { return model_.get(); }
  WaveformPainter* painter() { return painter_.get(); }
  Cursor* timeCursor() { return timeCursor_; }
  // The loop-point cursors, in the order of their loop points. Only loop points that show have
  // one: those in the visible range and the last one left of it, whose caption may reach into
  // it; of loop points on the same pixel column only the last, whose caption is the one that
  // has room. So there are never more cursors than columns, however long the list.
  const std::vector<Cursor*>& cursors() const { return cursors_; }
  // The cursor `step` places after (negative: before) `cursor` among cursors(); null at either
  // end or for a cursor that is not among them. Under the lock.
  Cursor* neighbour(const Cursor* cursor, int step) const;
  const juce::MouseCursor& zoomCursor() const { return zoomCursor_; }

 private:
  // layout() without the repaint.
  void placeChildren();
  // adjustCursors with the loop points of the model, unless a drag is under way (the dragged
  // cursor keeps its loop point until the drag ends).
  void updateCursors();
  // The indexes of the loop points that get a cursor (see cursors()), in order.
  std::vector<int> shownLoopPoints(const util::LoopPointList& loopPoints) const;

  mutable juce::CriticalSection lock_;
  std::unique_ptr<WaveformModel> model_;
  std::unique_ptr<WaveformPainter> painter_;
  std::vector<Cursor*> cursors_;  // owned
  Cursor* timeCursor_ = nullptr;  // owned
  juce::MouseCursor zoomCursor_;
  OpenTarget openTarget_;
  // The bars laid out over the waveform, looked up among the top panel's components once,
  // and again only when they are gone.
  juce::Component::SafePointer<juce::Component> commandBar_;
  juce::Component::SafePointer<juce::Component> modeSelector_;

  // Last: detaches the listener parts before the members above go.
  util::Subscription<data::DataListener<Viewport>, data::DataListener<util::Mode>,
                     data::DataListener<WaveformProto>,
                     util::StateListener<const util::Range<SampleTime>&>>
      subscription_{this};

  JUCE_DECLARE_NON_COPYABLE(Waveform)
};

}  // namespace waveform
}  // namespace widget
}  // namespace orv
