/*
 * Both conversions start from getTimeRange(), which reads the viewport and selection anew, so a
 * change to either moves every position from the next call on.
 */
#include "orv/widget/waveform/WaveformModel.h"

#include <algorithm>

#include "orv/widget/waveform/SmallestTime.h"

namespace orv {
namespace widget {
namespace waveform {

namespace {

// Pixels per sample over the visible range `r`, which is never empty.
double pixelsPerSample(const util::Range<SampleTime>& r, int width) {
  return static_cast<double>(width) / static_cast<double>(r.end - r.begin);
}

}  // namespace

util::Range<SampleTime> WaveformModel::getTimeRange() const {
  const Zoom& zoom = viewport.zoom();
  const SampleTime length = viewport.loop_points().length();
  const SampleTime zoomEnd = zoom.has_end() ? zoom.end() : length;

  util::Range<SampleTime> r{zoom.begin(), zoomEnd};
  // Spans from the first segment's begin to the last one's end, gaps included, so the segments
  // must be in time order.
  if (zoom.zoom_to_selection() && !selection.empty()) {
    r.begin = std::max<SampleTime>(selection.front().begin, 0);
    r.end = selection.back().end;
    if (r.end == 0)
      r.end = zoomEnd;
    r.end = std::min(r.end, zoomEnd);
  }
  if (r.size() < SMALLEST_TIME_SAMPLES)
    r = {0, length};
  if (r.size() < SMALLEST_TIME_SAMPLES)
    r = {0, SMALLEST_TIME_SAMPLES};
  return r;
}

int WaveformModel::timeToX(SampleTime t) const {
  const util::Range<SampleTime> r = getTimeRange();
  // The cast cuts toward zero: with 0.1 pixels per sample, a time 5 samples left of the range
  // gives -0.5 and so x 0, not -1.
  return static_cast<int>(static_cast<double>(t - r.begin) * pixelsPerSample(r, width));
}

SampleTime WaveformModel::xToTime(int x) const {
  const util::Range<SampleTime> r = getTimeRange();
  // A width of 0 would make the scale 0 and the division below invalid.
  if (width <= 0)
    return r.begin;
  return static_cast<SampleTime>(x / pixelsPerSample(r, width) + static_cast<double>(r.begin));
}

}  // namespace waveform
}  // namespace widget
}  // namespace orv
