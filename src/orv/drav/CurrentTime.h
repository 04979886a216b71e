#pragma once

// The play position of the current track as the program sees it, and what a jump means: a
// jump stays inside the selected segments and waits for the fill thread when its part of the
// track is not in memory yet. Keeps the playing position inside the visible range, moves the
// selection along for LOOP_NEXT_SEGMENT, and sets "time_is_close_to_loop_point", "zoomed_out"
// and "cant_zoom_to_selection".
//
// Every member is guarded by the instance's lock, which is released before the model's
// properties are set and before records are stored.

#include "orv/audio/transport/State.h"
#include "orv/audio/util/CurrentTimeBase.h"
#include "orv/base/SampleTime.h"
#include "orv/data/DataListener.h"
#include "orv/drav/GuiSettings.pb.h"
#include "orv/util/StateListener.h"
#include "orv/util/Subscription.h"
#include "orv/widget/waveform/Viewport.pb.h"

namespace orv {
namespace drav {

class Instance;

class CurrentTime : public audio::util::CurrentTimeBase,
                    public data::DataListener<widget::waveform::Viewport>,
                    public data::DataListener<GuiSettings>,
                    public util::StateListener<SampleTime>,
                    public util::StateListener<audio::transport::State> {
 public:
  // The jump window the fill thread waits for.
  static constexpr SampleTime JUMP_WINDOW = 10000;

  explicit CurrentTime(Instance* instance);
  ~CurrentTime() override;

  void jumpToTime(SampleTime time) override;
  SampleTime requestedTime() const override;
  util::Range<SampleTime>::Vector timeSelection() const override;
  SampleTime time() const override;

  // Where the music is: while playing, the sample being heard (the player's heard position),
  // unless a jump waits for the fill thread; else the time.
  SampleTime heard() const;

  void operator()(audio::transport::State state) override;
  void operator()(SampleTime time) override;
  void operator()(const GuiSettings& settings) override;
  void operator()(const widget::waveform::Viewport& viewport) override;

  // The time and the fill go to where the player is heard, without a jump: for a player that
  // started at its stored time on its own.
  void followPlayer();
  // Requested time 0, then setTime(0).
  void reset();
  // Each position of the "timer" thread.
  void setTime(SampleTime time);
  void setViewport(const widget::waveform::Viewport& viewport);
  // Pages the zoom so that `time` is visible, 5 % from its left edge, when it lies outside
  // the first 80 % of it.
  void zoomToTime(SampleTime time);
  // Sets "time_is_close_to_loop_point" when the time is within 50 ms of a loop point or of
  // the end. Not to be called with the instance's lock held.
  void checkTimeIsCloseToLoopPoint();

  // The segment that becomes the only selected one when playback enters it; -1 for none.
  void setNextSegment(int segment);
  int nextSegment() const;

 private:
  // Changes the stored Viewport of the current track in place, not undoably; false without one.
  template <typename Change>
  bool changeStoredViewport(Change change);

  Instance* const instance_;
  util::Range<SampleTime>::Vector timeSelection_;
  SampleTime time_ = 0;
  SampleTime requestedTime_ = -1;
  SampleTime length_ = 0;
  bool followCursor_ = false;
  int nextSegment_ = -1;
  bool closeToLoopPoint_ = false;
  double selectionRatio_ = 0.0;
  widget::waveform::Viewport viewport_;
  // Last: detaches the listener parts before the members above go.
  util::Subscription<util::StateListener<SampleTime>, util::StateListener<audio::transport::State>,
                     data::DataListener<widget::waveform::Viewport>,
                     data::DataListener<GuiSettings>>
      subscription_{this};
};

}  // namespace drav
}  // namespace orv
