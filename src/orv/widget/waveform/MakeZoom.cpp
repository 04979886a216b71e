/*
 * Works out the visible range after a zoom step and holds it inside the track; both ways out of
 * makeZoom pass through constrainZoom, so its results keep the same limits as a range constrained
 * directly.
 */
#include "orv/widget/waveform/MakeZoom.h"

#include <glog/logging.h>

#include <cmath>

namespace orv {
namespace widget {
namespace waveform {

namespace {

SampleTime oneSecond(SampleRate rate) { return static_cast<SampleTime>(rate); }

}  // namespace

Zoom makeZoom(const Zoom& zoom, SampleTime length, SampleRate rate, double k, SampleTime time) {
  const double s = std::pow(4.0, k * -0.3);
  Zoom z = zoom;
  const SampleTime b = z.begin();
  const SampleTime e = z.has_end() ? z.end() : length;

  if (s < 1.0 && static_cast<double>(e - b) * s < static_cast<double>(oneSecond(rate))) {
    constrainZoom(&z, length, rate);
    return z;
  }

  // Zooming 0 to 1000000 about 500000 with k = 1 gives s = 0.66 and a range of about 170123 to
  // 829877.
  const double fixed = (1.0 - s) * static_cast<double>(time);
  const auto newBegin = static_cast<SampleTime>(static_cast<double>(b) * s + fixed);
  const auto newEnd = static_cast<SampleTime>(static_cast<double>(e) * s + fixed);
  z.set_begin(newBegin < 0 ? 0 : newBegin);
  z.set_end(newEnd > length ? length : newEnd);
  if (z.end() < 0) {
    LOG(ERROR) << "Bad zoom: " << z.end();
    z.set_end(length);
  }
  constrainZoom(&z, length, rate);
  return z;
}

void constrainZoom(Zoom* zoom, SampleTime length, SampleRate rate) {
  if (zoom->begin() < 0)
    zoom->set_begin(0);
  if (!zoom->has_end() || zoom->end() > length)
    zoom->set_end(length);

  const SampleTime second = oneSecond(rate);
  // True when the range is under a second: the end moves right if the track has room there, else
  // the beginning moves left.
  if (zoom->begin() - zoom->end() + second > 0) {
    if (zoom->begin() + second < length)
      zoom->set_end(zoom->begin() + second);
    else
      zoom->set_begin(zoom->end() - second);
  }
}

}  // namespace waveform
}  // namespace widget
}  // namespace orv
