// The waveform's visible range, its time-to-x conversions and the time grid over it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "orv/widget/waveform/SmallestTime.h"
#include "orv/widget/waveform/TimeGrid.h"
#include "orv/widget/waveform/WaveformModel.h"

namespace orv {
namespace widget {
namespace waveform {
namespace {

using R = util::Range<SampleTime>;

// Checks the arithmetic that turns a track's stored zoom into a view: which samples are visible,
// which pixel a time falls on and where the grid lines go. The model tests fill a WaveformModel
// through makeModel, without a component or a window, and then ask it for its range or its
// conversions. The grid tests pass a visible range and a sample rate straight to makeTimeGrid.
// Tables of named cases drive much of it, with times in samples at 44100 Hz unless a case gives
// its own rate.
constexpr SampleRate RATE = 44100.0;

// The cast drops the fraction, so a product that lands just under a whole sample loses one; the
// grid test allows for that.
SampleTime seconds(double s) { return static_cast<SampleTime>(s * RATE); }

// Leaves the model's width unset, so a test that needs pixels sets it afterwards.
WaveformModel makeModel(SampleTime length, SampleTime begin, std::optional<SampleTime> end,
                        bool toSelection = false, R::Vector selection = {}) {
  WaveformModel model;
  model.viewport.mutable_loop_points()->set_length(length);
  model.viewport.mutable_loop_points()->set_sample_rate(RATE);
  Zoom* zoom = model.viewport.mutable_zoom();
  zoom->set_begin(begin);
  // An absent end stays unset in the record rather than becoming 0, so the model has to supply the
  // track's end itself.
  if (end)
    zoom->set_end(*end);
  zoom->set_zoom_to_selection(toSelection);
  model.selection = std::move(selection);
  return model;
}

TEST(WaveformModelTest, visibleRange) {
  struct Case {
    // A track of `length` samples zoomed from `begin` to `end` (the track's end when absent)
    // whose view must be `want`.
    static Case zoomed(const char* what, SampleTime length, SampleTime begin,
                       std::optional<SampleTime> end, R want) {
      // The values follow the order of the fields below; reordering those means reordering these.
      return {what, length, begin, end, false, {}, want};
    }
    // The same with these loop points selected, and the view following them or not.
    Case selecting(R::Vector selected, bool followed) const {
      // Works on a copy, so a case can be built in one expression from the temporary that zoomed
      // returns.
      Case c = *this;
      c.selection = std::move(selected);
      c.toSelection = followed;
      return c;
    }

    const char* what;
    SampleTime length;
    SampleTime begin;
    std::optional<SampleTime> end;
    bool toSelection;
    R::Vector selection;
    R want;
  };
  const SampleTime L = 1000000;
  const bool FOLLOWED = true;
  // Ranges under 10000 samples are widened: the zoom from 1000 to 6000 covers 5000, so the whole
  // track shows, and a 5000-sample track still gets {0, 10000}. A followed selection is cut to the
  // zoom: 44100 to 88200 within an end of 60000 leaves {44100, 60000}.
  const Case cases[] = {
      Case::zoomed("a track under 10000 samples", 5000, 0, std::nullopt, {0, 10000}),
      Case::zoomed("a 5000-sample zoom shows the whole track", L, 1000, 6000, {0, L}),
      Case::zoomed("the stored zoom", L, 1000, 60000, {1000, 60000}),
      Case::zoomed("an absent end is the track's end", L, 1000, std::nullopt, {1000, L}),
      Case::zoomed("the selection inside the zoom", L, 0, 60000, {44100, 60000})
          .selecting({{44100, 88200}}, FOLLOWED),
      Case::zoomed("the selection ignored unless followed", L, 0, 60000, {0, 60000})
          .selecting({{44100, 88200}}, !FOLLOWED),
      Case::zoomed("no selection falls back to the zoom", L, 0, 60000, {0, 60000})
          .selecting({}, FOLLOWED),
      Case::zoomed("first to last selected segment", L, 0, std::nullopt, {20000, 70000})
          .selecting({{20000, 30000}, {50000, 70000}}, FOLLOWED),
      Case::zoomed("a negative begin is 0, an end of 0 the zoom's", L, 0, 60000, {0, 60000})
          .selecting({{-100, 0}}, FOLLOWED),
      Case::zoomed("a selection under 10000 samples shows the track", L, 0, std::nullopt, {0, L})
          .selecting({{20000, 25000}}, FOLLOWED),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(makeModel(c.length, c.begin, c.end, c.toSelection, c.selection).getTimeRange(),
              c.want);
  }
}

TEST(WaveformModelTest, timeAndXConvertBackWithinAPixel) {
  struct Case {
    SampleTime begin;
    SampleTime end;
    int width;
  };
  const Case cases[] = {{0, seconds(600), 1920},
                        {seconds(10), seconds(20), 1000},
                        {12345, 12345 + SMALLEST_TIME_SAMPLES, 1920},
                        {0, seconds(3), 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.begin << ", " << c.end << ") in " << c.width);
    WaveformModel model = makeModel(seconds(700), c.begin, c.end);
    model.width = c.width;
    EXPECT_EQ(model.timeToX(c.begin), 0);
    EXPECT_EQ(model.timeToX(c.end), c.width);
    // A quarter of the view is 1.75 pixels even at a width of 7, so rounding towards zero still
    // gives a negative x.
    EXPECT_LT(model.timeToX(c.begin - (c.end - c.begin) / 4), 0);
    EXPECT_GT(model.timeToX(c.end + 100000), c.width);
    EXPECT_EQ(model.xToTime(0), c.begin);
    // The cast keeps the fraction: 600 s over 1920 pixels is 13781.25 samples a pixel, the most a
    // round trip may lose.
    const double samplesPerPixel = double(c.end - c.begin) / c.width;
    for (int j = 0; j <= 16; ++j) {
      // Adding j moves the times off the even sixteenths; the last one lies 16 samples past the
      // end of the view.
      const SampleTime t = c.begin + (c.end - c.begin) * j / 16 + j;
      EXPECT_LT(std::abs(double(model.xToTime(model.timeToX(t)) - t)), samplesPerPixel) << t;
    }
  }
}

// Without a width there is no scale to divide by, so times map to x 0 and both x 0 and x 500 map
// to the view's begin.
TEST(WaveformModelTest, noWidthYetConvertsWithoutFailing) {
  WaveformModel model = makeModel(seconds(60), seconds(10), seconds(20));
  EXPECT_EQ(model.timeToX(seconds(15)), 0);
  EXPECT_EQ(model.xToTime(0), seconds(10));
  EXPECT_EQ(model.xToTime(500), seconds(10));
}

TEST(TimeGridTest, stepAndLines) {
  struct Case {
    const char* what;
    R visible;
    double stepSeconds;
    std::vector<double> linesSeconds;  // from one before the view to one after it
    int decimals;
  };
  // Lines fall on multiples of the step, not on the view's begin: 300 s with a 120 s step has 0,
  // 120 and 240 inside, plus -120 and 360 just outside.
  const Case cases[] = {
      {"10 s: halved to 5 s", {0, seconds(10)}, 5, {-5, 0, 5, 10, 15}, 0},
      {"300 s: 100 s becomes 120 s", {0, seconds(300)}, 120, {-120, 0, 120, 240, 360}, 0},
      {"100 s: halved to 50 s, that becomes 60 s", {0, seconds(100)}, 60, {-60, 0, 60, 120}, 0},
      {"40 s: exactly 10 s stays", {0, seconds(40)}, 10, {-10, 0, 10, 20, 30, 40, 50}, 0},
      {"an offset view",
       {seconds(12), seconds(19)},
       1,
       {11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
       0},
      {"the narrowest view: 50 ms",
       {0, SMALLEST_TIME_SAMPLES},
       0.05,
       {-0.05, 0, 0.05, 0.1, 0.15, 0.2, 0.25},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TimeGrid grid;
    // Stops the case here on failure, since the checks below read the grid this call fills.
    ASSERT_TRUE(makeTimeGrid(c.visible, RATE, &grid));
    EXPECT_DOUBLE_EQ(grid.step, c.stepSeconds * RATE);
    EXPECT_EQ(grid.decimals, c.decimals);
    std::vector<SampleTime> want;
    for (double s : c.linesSeconds)
      want.push_back(seconds(s));
    const std::vector<SampleTime> got = grid.lineTimes();
    // The sizes must match before the loop indexes both lists.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_NEAR(got[i], want[i], 1) << i;
  }
}

// The limit applies to the length of the view, not its position: 5000 to 14999 is one sample
// short, 5000 to 15000 is enough.
TEST(TimeGridTest, noGridUnder10000Samples) {
  TimeGrid grid;
  EXPECT_FALSE(makeTimeGrid({5000, 5000 + 9999}, RATE, &grid));
  EXPECT_FALSE(makeTimeGrid({0, 0}, RATE, &grid));
  EXPECT_TRUE(makeTimeGrid({5000, 5000 + 10000}, RATE, &grid));
}

TEST(TimeGridTest, threeDecimalsOnlyBelowTenMilliseconds) {
  struct Case {
    SampleRate rate;
    double step;
    int decimals;
  };
  // Pairs on either side of each limit: at 44100 Hz, 441 samples are exactly 10 ms and take two
  // decimals, while 440 take three; 4410 are 100 ms and 44100 a full second.
  const Case cases[] = {
      {44100, 440, 3},   {44100, 441, 2},   {44100, 4409, 2},   {44100, 4410, 1},
      {44100, 44099, 1}, {44100, 44100, 0}, {44100, 529200, 0}, {1000000, 5000, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gridDecimals(c.step, c.rate), c.decimals) << c.rate << " Hz, step " << c.step;

  // A view 20 ms wide at 1 MHz has a 5 ms step.
  TimeGrid grid;
  // At 44100 Hz the narrowest view has a 50 ms step, so getting three decimals out of makeTimeGrid
  // takes a higher rate.
  ASSERT_TRUE(makeTimeGrid({0, 20000}, 1000000, &grid));
  EXPECT_DOUBLE_EQ(grid.step, 5000);
  EXPECT_EQ(grid.decimals, 3);
}

}  // namespace
}  // namespace waveform
}  // namespace widget
}  // namespace orv
