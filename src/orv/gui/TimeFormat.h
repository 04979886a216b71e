#pragma once

// The clock text of a position in a track: "mm:ss.ddd", or "hh:mm:ss.ddd" in a track (or at a
// time) of an hour or more, so that every time of one track has the same shape.

#include <juce_core/juce_core.h>

#include "orv/base/SampleTime.h"

namespace orv {
namespace util {

struct TimeFormat {
  // The digits after the decimal point of the seconds are kept to this many.
  static constexpr int MAX_DECIMALS = 9;

  // 1: the separator between minutes and seconds is a blank in odd seconds.
  int flash = 0;
  // 1: the minutes of the short form have two digits.
  int leadingZeros = 0;
  // Digits after the decimal point of the seconds (0 to MAX_DECIMALS).
  int decimals = 0;

  // The text of `time` in a track of `length` samples at `rate` samples per second. The time
  // is first rounded to the digits shown (as printf rounds), so 59.7 s with no decimals is
  // "01:00". A negative time gets a leading "-"; a rate that isn't positive shows as time 0.
  juce::String format(SampleTime time, SampleTime length, SampleRate rate) const;
};

}  // namespace util

namespace gui {
using util::TimeFormat;
}  // namespace gui

}  // namespace orv
