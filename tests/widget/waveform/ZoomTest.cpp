// Zooming about a time and constraining a zoom to its track, at 44100 Hz.

#include <gtest/gtest.h>

#include <optional>

#include "orv/widget/waveform/MakeZoom.h"

namespace orv {
namespace widget {
namespace waveform {
namespace {

constexpr SampleRate RATE = 44100.0;

SampleTime seconds(double s) { return static_cast<SampleTime>(s * RATE); }

TEST(ZoomTest, scalesAboutATimeAndKeepsInsideTheTrack) {
  struct Case {
    const char* what;
    SampleTime begin;
    std::optional<SampleTime> end;  // absent: the end of the track
    SampleTime length;
    std::optional<double> k;  // absent: only constrainZoom
    SampleTime time;
    SampleTime wantBegin;
    SampleTime wantEnd;
    SampleTime tolerance;
  };
  const SampleTime L = seconds(180);
  const Case cases[] = {
      {"k = 1 on 60 s about the middle: 39.59 s around it", 0, seconds(60), L, 1.0, seconds(30),
       seconds(10.205), seconds(49.795), seconds(0.005)},
      {"k = -1 on [10 s, 20 s) about 15 s", seconds(10), seconds(20), L, -1.0, seconds(15),
       seconds(7.42), seconds(22.58), seconds(0.005)},
      {"zooming in on 1.2 s leaves it", seconds(10), seconds(11.2), L, 1.0, seconds(10.6),
       seconds(10), seconds(11.2), 0},
      {"no end on a 3-minute track ends at its length", 0, std::nullopt, L, std::nullopt, 0, 0, L,
       0},
      {"the last half second widens to the last second", L - seconds(0.5), L, L, std::nullopt, 0,
       L - seconds(1), L, 0},
      {"[2 s, 2.5 s) widens to [2 s, 3 s)", seconds(2), seconds(2.5), L, std::nullopt, 0,
       seconds(2), seconds(3), 0},
      {"zooming out past the end clips to the length", L - seconds(10), L, L, -1.0, L - seconds(5),
       L - seconds(12.58), L, seconds(0.005)},
      {"zooming out past the start clips to 0", seconds(1), seconds(11), L, -1.0, seconds(10), 0,
       seconds(11.516), seconds(0.005)},
      {"zooming out with no end starts from the whole track", 0, std::nullopt, L, -1.0, seconds(90),
       0, L, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Zoom zoom;
    zoom.set_begin(c.begin);
    if (c.end)
      zoom.set_end(*c.end);
    Zoom got = zoom;
    if (c.k)
      got = makeZoom(zoom, c.length, RATE, *c.k, c.time);
    else
      constrainZoom(&got, c.length, RATE);
    ASSERT_TRUE(got.has_end());
    EXPECT_NEAR(got.begin(), c.wantBegin, c.tolerance);
    EXPECT_NEAR(got.end(), c.wantEnd, c.tolerance);
  }
}

TEST(ZoomTest, keepsTheTimeUnderTheMouseInPlace) {
  Zoom zoom;
  zoom.set_begin(seconds(20));
  zoom.set_end(seconds(80));
  const SampleTime time = seconds(35);
  for (double k : {1.0, 2.0, -0.5}) {
    SCOPED_TRACE(k);
    const Zoom got = makeZoom(zoom, seconds(180), RATE, k, time);
    const double before = double(time - zoom.begin()) / double(zoom.end() - zoom.begin());
    const double after = double(time - got.begin()) / double(got.end() - got.begin());
    EXPECT_NEAR(after, before, 1e-6);
  }
}

}  // namespace
}  // namespace waveform
}  // namespace widget
}  // namespace orv
