// Clock texts of track positions: the short and the hours form, leading zeros, the flashing
// separator, rounding to the digits shown with its carry into minutes and hours, and the texts
// of times and rates outside a loaded track.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "orv/gui/TimeFormat.h"

namespace orv {
namespace util {
namespace {

constexpr SampleRate CD = 44100.0;

SampleTime samples(double seconds, SampleRate rate = CD) {
  return static_cast<SampleTime>(std::llround(seconds * rate));
}

// The formats of the cases: two-digit minutes (padded) or not, a separator that flashes or not,
// and `decimals` digits after the seconds.
TimeFormat padded(int decimals) { return {0, 1, decimals}; }
TimeFormat unpadded(int decimals) { return {0, 0, decimals}; }
TimeFormat flashing(int decimals) { return {1, 1, decimals}; }

struct Case {
  TimeFormat format;
  SampleTime time;
  SampleTime length;
  SampleRate rate;
  const char* text;
};

TEST(TimeFormat, TextsOfTimesInTracksShorterAndLongerThanAnHour) {
  const SampleTime threeMinutes = samples(180);
  const Case cases[] = {
      {padded(3), samples(61.5), threeMinutes, CD, "01:01.500"},
      {padded(0), samples(61.5), threeMinutes, CD, "01:02"},
      {unpadded(1), samples(61.5), threeMinutes, CD, "1:01.5"},
      {padded(3), samples(5.25), threeMinutes, CD, "00:05.250"},
      {padded(0), samples(5.25), threeMinutes, CD, "00:05"},
      {unpadded(2), samples(9.5), threeMinutes, CD, "0:09.50"},
      {unpadded(0), 0, threeMinutes, CD, "0:00"},
      {flashing(3), samples(61.5), threeMinutes, CD, "01 01.500"},
      {flashing(3), samples(62.2), threeMinutes, CD, "01:02.200"},
      {padded(0), samples(30), samples(65 * 60), CD, "00:00:30"},
      {padded(0), samples(3900), samples(3900), CD, "01:05:00"},
      {padded(3), samples(3605.25), samples(3605.25), CD, "01:00:05.250"},
      {unpadded(0), samples(100 * 3600 + 61), samples(100 * 3600 + 61), CD, "100:01:01"},
      // A time past the track's end still decides the form by itself.
      {padded(0), samples(3601), threeMinutes, CD, "01:00:01"},

      // Rounding to the digits shown carries into the seconds, minutes and hours, and the
      // form follows the rounded time.
      {padded(0), samples(59.7), threeMinutes, CD, "01:00"},
      {padded(0), samples(3599.7), samples(59 * 60), CD, "01:00:00"},
      {padded(3), 99996, threeMinutes, 10000.0, "00:10.000"},
      {padded(2), 599999, 600000, 1000.0, "10:00.00"},
      {unpadded(1), samples(59.96), threeMinutes, CD, "1:00.0"},
      // The separator blinks with the second shown: 60.6 s is shown as 61.
      {flashing(0), samples(60.6), threeMinutes, CD, "01 01"},
      {flashing(1), samples(60.96), threeMinutes, CD, "01 01.0"},
      {flashing(3), samples(60.9996), threeMinutes, CD, "01 01.000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.time));
    EXPECT_EQ(c.format.format(c.time, c.length, c.rate).toStdString(), c.text);
  }
}

TEST(TimeFormat, TimesAndRatesOutsideATrackGiveDefinedTexts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const SampleTime longest = std::numeric_limits<SampleTime>::max();
  const SampleTime earliest = std::numeric_limits<SampleTime>::min();
  const Case cases[] = {
      // No usable rate: the text of time 0 in the form asked for.
      {padded(0), samples(61.5), samples(180), 0.0, "00:00"},
      {padded(3), samples(61.5), samples(180), 0.0, "00:00.000"},
      {unpadded(1), samples(61.5), samples(7200), -CD, "0:00.0"},
      {padded(0), samples(61.5), samples(180), nan, "00:00"},
      {padded(0), samples(61.5), samples(180), infinity, "00:00"},
      // Before the start: the distance with a minus, unless it rounds to nothing.
      {padded(1), -samples(61.5), samples(180), CD, "-01:01.5"},
      {padded(0), -samples(0.2), samples(180), CD, "00:00"},
      {padded(0), -samples(3601), samples(180), CD, "-01:00:01"},
      // Decimals outside 0 to 9 are kept to that range.
      {padded(-2), samples(5.25), samples(180), CD, "00:05"},
      {padded(40), 5, 10, 10.0, "00:00.500000000"},
      // The extremes of the sample count.
      {padded(0), longest, longest, 1.0, "277777777777:46:40"},
      {padded(0), earliest, longest, 1.0, "-277777777777:46:40"},
      {padded(0), longest, longest, 1e-300, "277777777777:46:40"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.time));
    EXPECT_EQ(c.format.format(c.time, c.length, c.rate).toStdString(), c.text);
  }
}

}  // namespace
}  // namespace util
}  // namespace orv
