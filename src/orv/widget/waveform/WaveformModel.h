#pragma once

// The waveform's copies of the current track's Viewport and of the display options, the time
// range they make visible, and the conversions between sample times and x positions. Owned by
// the waveform component and used under its lock.

#include "orv/base/SampleTime.h"
#include "orv/util/range/Range.h"
#include "orv/widget/waveform/Viewport.pb.h"
#include "orv/widget/waveform/Waveform.pb.h"

namespace orv {
namespace widget {
namespace waveform {

struct WaveformModel {
  // The selected segments, or the whole track when none is selected.
  util::Range<SampleTime>::Vector selection;

  // Time ranges whose selection state changed and that still need a repaint.
  util::Range<SampleTime>::Vector dirtyRanges;

  // The current track's loop points (with its length and sample rate) and stored zoom.
  Viewport viewport;

  // True while the user drags a cursor or its caption.
  bool dragging = false;

  // The waveform component's width in pixels.
  int width = 0;

  // The program-wide display options.
  WaveformProto proto;

  // The visible range: the stored zoom, or the selection inside it when the zoom follows the
  // selection; the whole track when that is narrower than SMALLEST_TIME_SAMPLES, and
  // [0, SMALLEST_TIME_SAMPLES) when even the track is. Computed afresh on every call.
  util::Range<SampleTime> getTimeRange() const;

  // The x position of `t` in the visible range, negative left of it and beyond the width right
  // of it.
  int timeToX(SampleTime t) const;

  // The sample time at x; the begin of the visible range while the width is not positive.
  SampleTime xToTime(int x) const;
};

}  // namespace waveform
}  // namespace widget
}  // namespace orv
