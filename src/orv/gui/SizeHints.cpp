/*
 * Folds summed pixels and proportions into one length for each hint.
 */
#include "orv/gui/SizeHints.h"

namespace orv {
namespace gui {

int SizeHintAccumulator::size(Hint hint) const {
  const Sum& sum = sums_[hint];
  if (sum.proportion >= 1.0)
    return sum.pixels;
  // 100 pixels beside a proportion of 0.75 give 100 / 0.25 = 400.
  return static_cast<int>(sum.pixels / (1.0 - sum.proportion));
}

void SizeHintAccumulator::accumulate(Hint hint, double value) {
  Sum& sum = sums_[hint];
  if (value >= 0)
    sum.pixels += static_cast<int>(value);
  else
    sum.proportion -= value;
}

}  // namespace gui
}  // namespace orv
