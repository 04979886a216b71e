// Zooming about a time and constraining a zoom to its track, at 44100 Hz.

#include <gtest/gtest.h>

#include <optional>

#include "orv/widget/waveform/MakeZoom.h"

namespace orv {
namespace widget {
namespace waveform {
namespace {

// Checks zoom arithmetic in two ways: a table of windows with the exact or near bounds expected of
// each, and a ratio test that holds for several zoom factors. Table rows are built by chaining a
// factory, the input window and the expected result, then one loop runs them through makeZoom or
// constrainZoom. Times are sample counts at RATE, converted from seconds.
constexpr SampleRate RATE = 44100.0;

SampleTime seconds(double s) { return static_cast<SampleTime>(s * RATE); }

TEST(ZoomTest, scalesAboutATimeAndKeepsInsideTheTrack) {
  // A zoom from `begin` to `end` (absent: the end of the track) in a track of `length`,
  // scaled by `k` about `time` (or only constrained), and where it must begin and end, within
  // `tolerance`.
  struct Case {
    static Case scaling(const char* what, double k, SampleTime time) {
      Case c;
      c.what = what;
      c.k = k;
      c.time = time;
      return c;
    }
    static Case constraining(const char* what) {
      Case c;
      c.what = what;
      return c;
    }
    // Works on a copy, so it can chain from the temporary a factory returns and leaves the source
    // row unchanged.
    Case of(SampleTime from, std::optional<SampleTime> to, SampleTime trackLength) const {
      Case c = *this;
      c.begin = from;
      c.end = to;
      c.length = trackLength;
      return c;
    }
    // With the default of 0 for `within`, EXPECT_NEAR demands equality. Scaled rows pass 0.005 s,
    // about 220 samples, because their expected seconds are rounded.
    Case gives(SampleTime from, SampleTime to, SampleTime within = 0) const {
      Case c = *this;
      c.wantBegin = from;
      c.wantEnd = to;
      c.tolerance = within;
      return c;
    }

    const char* what = "";
    SampleTime begin = 0;
    std::optional<SampleTime> end;  // absent: the end of the track
    SampleTime length = 0;
    std::optional<double> k;  // absent: only constrainZoom
    SampleTime time = 0;
    SampleTime wantBegin = 0;
    SampleTime wantEnd = 0;
    SampleTime tolerance = 0;
  };
  const SampleTime L = seconds(180);
  // Positive k narrows the window and negative k widens it, by about 1.516 per unit: 60 s becomes
  // 39.59 s at k = 1, and 10 s becomes 15.16 s at k = -1. Clipping cuts only the side that
  // overruns: [1 s, 11 s) about 10 s would begin near -3.6 s, so it begins at 0 while its end
  // still moves to 11.516 s.
  const Case cases[] = {
      Case::scaling("k = 1 on 60 s about the middle: 39.59 s around it", 1.0, seconds(30))
          .of(0, seconds(60), L)
          .gives(seconds(10.205), seconds(49.795), seconds(0.005)),
      Case::scaling("k = -1 on [10 s, 20 s) about 15 s", -1.0, seconds(15))
          .of(seconds(10), seconds(20), L)
          .gives(seconds(7.42), seconds(22.58), seconds(0.005)),
      Case::scaling("zooming in on 1.2 s leaves it", 1.0, seconds(10.6))
          .of(seconds(10), seconds(11.2), L)
          .gives(seconds(10), seconds(11.2)),
      Case::constraining("no end on a 3-minute track ends at its length")
          .of(0, std::nullopt, L)
          .gives(0, L),
      Case::constraining("the last half second widens to the last second")
          .of(L - seconds(0.5), L, L)
          .gives(L - seconds(1), L),
      Case::constraining("[2 s, 2.5 s) widens to [2 s, 3 s)")
          .of(seconds(2), seconds(2.5), L)
          .gives(seconds(2), seconds(3)),
      Case::scaling("zooming out past the end clips to the length", -1.0, L - seconds(5))
          .of(L - seconds(10), L, L)
          .gives(L - seconds(12.58), L, seconds(0.005)),
      Case::scaling("zooming out past the start clips to 0", -1.0, seconds(10))
          .of(seconds(1), seconds(11), L)
          .gives(0, seconds(11.516), seconds(0.005)),
      Case::scaling("zooming out with no end starts from the whole track", -1.0, seconds(90))
          .of(0, std::nullopt, L)
          .gives(0, L),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Zoom zoom;
    zoom.set_begin(c.begin);
    if (c.end)
      zoom.set_end(*c.end);
    // constrainZoom edits its argument in place, so it gets a copy; makeZoom returns a new zoom
    // that replaces this one.
    Zoom got = zoom;
    // Tests presence, not value, so a k of 0 would still go through makeZoom.
    if (c.k)
      got = makeZoom(zoom, c.length, RATE, *c.k, c.time);
    else
      constrainZoom(&got, c.length, RATE);
    // Must hold even for rows that set no end. A failure leaves the whole test, skipping later
    // rows.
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
  // The window stays inside the 180 s track for these factors, since clipping one side would shift
  // the ratio.
  for (double k : {1.0, 2.0, -0.5}) {
    SCOPED_TRACE(k);
    const Zoom got = makeZoom(zoom, seconds(180), RATE, k, time);
    // The time's relative position in the window: (35 - 20) / (80 - 20) = 0.25.
    const double before = double(time - zoom.begin()) / double(zoom.end() - zoom.begin());
    const double after = double(time - got.begin()) / double(got.end() - got.begin());
    // At k = 1 the window is about 1.75 million samples, so one sample of rounding moves the ratio
    // by roughly 6e-7, within the tolerance.
    EXPECT_NEAR(after, before, 1e-6);
  }
}

}  // namespace
}  // namespace waveform
}  // namespace widget
}  // namespace orv
