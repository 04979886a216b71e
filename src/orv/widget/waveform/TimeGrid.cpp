/*
 * Picks a round line spacing, in samples, for the visible range, and derives from it the numbers
 * of the lines inside and the decimals of their labels.
 */
#include "orv/widget/waveform/TimeGrid.h"

#include <glog/logging.h>

#include <atomic>
#include <cmath>

namespace orv {
namespace widget {
namespace waveform {

namespace {

// How many times an empty view may still be reported, for the whole process.
std::atomic<int> emptyViewReportsLeft{4};

}  // namespace

std::vector<SampleTime> TimeGrid::lineTimes() const {
  std::vector<SampleTime> times;
  for (int i = first - 1; i <= last + 1; ++i)
    times.push_back(static_cast<SampleTime>(i * step));
  return times;
}

bool makeTimeGrid(util::Range<SampleTime> visible, SampleRate rate, TimeGrid* grid) {
  const SampleTime d = visible.size();
  if (d <= 9999) {
    // fetch_sub returns the count before subtracting, so 4, 3, 2 and 1 log and the next calls do
    // not.
    if (emptyViewReportsLeft.fetch_sub(1) > 0)
      LOG(ERROR) << "Nothing on screen! " << d;
    return false;
  }
  const auto b = static_cast<double>(visible.begin);
  const auto e = static_cast<double>(visible.end);

  double step = std::pow(10.0, std::floor(std::log10(static_cast<double>(d) / rate))) * rate;
  // Counts the gaps between the outermost lines. A view of 0 to 20 s starts with steps of 10 s, so
  // n is 2 and they become 5 s.
  const int n = static_cast<int>(e / step) - static_cast<int>(std::ceil(b / step));
  if (n <= 2)
    step *= 0.5;
  else if (n >= 16)
    step *= 5;
  if (step > static_cast<double>(static_cast<int64_t>(rate * 10)))
    step *= 1.2;

  grid->step = step;
  grid->first = static_cast<int>(std::ceil(b / step));
  grid->last = static_cast<int>(std::floor(e / step));
  grid->decimals = gridDecimals(step, rate);
  return true;
}

int gridDecimals(double step, SampleRate rate) {
  const auto below = [&](double seconds) {
    // At 44100 Hz a step of 2205 samples is below 4410 and gets 2 decimals.
    return static_cast<double>(static_cast<int64_t>(rate * seconds)) > step;
  };
  if (below(0.01))
    return 3;
  if (below(0.1))
    return 2;
  if (below(1.0))
    return 1;
  return 0;
}

}  // namespace waveform
}  // namespace widget
}  // namespace orv
