#pragma once

// The arithmetic of a track's stored visible range. These functions read and write only the
// record they are given; storing it is the caller's business.

#include "orv/base/SampleTime.h"
#include "orv/widget/waveform/Zoom.pb.h"

namespace orv {
namespace widget {
namespace waveform {

// `zoom` scaled about `time`, which keeps its place on the screen: k > 0 zooms in, k < 0 out,
// and each unit of k scales the visible span by 4^-0.3 (about 0.66). A zoom in that would show
// less than one second leaves the range as it is. The result is constrained to the track.
Zoom makeZoom(const Zoom& zoom, SampleTime length, SampleRate rate, double k, SampleTime time);

// Keeps `zoom` inside [0, length) and at least one second (the rate truncated to whole
// samples) wide, where the track allows it. An absent end becomes the track's end.
void constrainZoom(Zoom* zoom, SampleTime length, SampleRate rate);

}  // namespace waveform
}  // namespace widget
}  // namespace orv
