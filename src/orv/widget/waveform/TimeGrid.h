#pragma once

// Where the waveform's time grid puts its lines and how many decimals their labels show.

#include <vector>

#include "orv/base/SampleTime.h"
#include "orv/util/range/Range.h"

namespace orv {
namespace widget {
namespace waveform {

struct TimeGrid {
  // Samples between two lines: a power of ten of seconds, halved when that gives two lines or
  // fewer, made five times as long when it gives sixteen or more, and above ten seconds made
  // 1.2 times as long (so 50, 100, 500 s become 60, 120, 600 s).
  double step = 0;

  // Line i lies at i x step; first and last are the lines inside the visible range.
  int first = 0;
  int last = 0;

  // Decimals of the line labels (see gridDecimals).
  int decimals = 0;

  // The times of the lines drawn: one before the first up to one after the last, so that
  // labels half outside the view still show.
  std::vector<SampleTime> lineTimes() const;
};

// The grid over the visible range, or false when the range is no wider than 9999 samples
// ("Nothing on screen! " and its width are logged, the first four times in the process).
bool makeTimeGrid(util::Range<SampleTime> visible, SampleRate rate, TimeGrid* grid);

// 3 decimals when the step is under 10 ms of samples, 2 under 100 ms, 1 under a second, else 0.
int gridDecimals(double step, SampleRate rate);

}  // namespace waveform
}  // namespace widget
}  // namespace orv
