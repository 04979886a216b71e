#include "orv/util/range/LoopPointSelection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "orv/util/range/Difference.h"

namespace orv {
namespace audio {

namespace {

using Points = std::vector<const util::LoopPoint*>;

// The loop points of `list` in ascending order of time; points with equal times keep their
// order.
Points inTimeOrder(const util::LoopPointList& list) {
  Points points;
  points.reserve(static_cast<size_t>(list.loop_point_size()));
  for (const util::LoopPoint& p : list.loop_point())
    points.push_back(&p);
  auto earlier = [](const util::LoopPoint* a, const util::LoopPoint* b) {
    return a->time() < b->time();
  };
  // Stored lists are in order: the check costs a pass, a sort of a long list far more.
  if (!std::is_sorted(points.begin(), points.end(), earlier))
    std::stable_sort(points.begin(), points.end(), earlier);
  return points;
}

// 0.05 seconds in samples, truncated; 0 for a missing or unusable rate.
SampleTime mergeThreshold(SampleRate rate) {
  const double samples = rate * 0.05;
  if (!std::isfinite(samples) || samples <= 0)
    return 0;
  if (samples >= static_cast<double>(std::numeric_limits<SampleTime>::max()))
    return std::numeric_limits<SampleTime>::max();
  return static_cast<SampleTime>(samples);
}

// |a - b| without overflow.
uint64_t distance(SampleTime a, SampleTime b) {
  return a >= b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
                : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
}

}  // namespace

util::Range<SampleTime>::Vector getTimeSelection(const util::LoopPointList& list, bool selected,
                                                 bool allowEmpty) {
  util::Range<SampleTime>::Vector result;
  const SampleTime length = std::max<SampleTime>(list.length(), 0);
  const Points points = inTimeOrder(list);
  const size_t n = points.size();
  auto timeOf = [&](size_t k) {
    return k < n ? std::clamp<SampleTime>(points[k]->time(), 0, length) : length;
  };

  size_t i = 0;
  while (i < n) {
    while (i < n && points[i]->selected() != selected)
      ++i;
    if (i == n)
      break;
    size_t j = i + 1;
    while (j < n && points[j]->selected() == selected)
      ++j;
    const util::Range<SampleTime> run{timeOf(i), timeOf(j)};
    if (run.begin < run.end)
      util::mergeAtEnd(&result, run);
    i = j + 1;
  }

  if (!allowEmpty && result.empty() && length > 0)
    result.push_back({0, length});
  return result;
}

int segmentAt(const util::LoopPointList& list, SampleTime time) {
  const int n = list.loop_point_size();
  for (int i = 1; i < n; ++i)
    if (list.loop_point(i).time() > time)
      return i - 1;
  return n > 1 ? n - 1 : 0;
}

util::Range<SampleTime> segmentRange(const util::LoopPointList& list, int index) {
  const SampleTime end =
      index + 1 < list.loop_point_size() ? list.loop_point(index + 1).time() : list.length();
  return {list.loop_point(index).time(), end};
}

util::LoopPointList getSelected(const util::LoopPointList& list, bool selected) {
  // The list's other fields without its points: a whole copy would copy every point first.
  util::LoopPointList result;
  if (list.has_length())
    result.set_length(list.length());
  if (list.has_sample_rate())
    result.set_sample_rate(list.sample_rate());
  result.mutable_unknown_fields()->MergeFrom(list.unknown_fields());
  for (const util::LoopPoint& p : list.loop_point())
    if (p.selected() == selected)
      *result.add_loop_point() = p;
  return result;
}

util::LoopPointList addLoopPoints(const util::LoopPointList& first,
                                  const util::LoopPointList& second) {
  util::LoopPointList result;
  result.set_sample_rate(first.sample_rate());
  result.set_length(std::max(first.length(), second.length()));
  const uint64_t threshold = static_cast<uint64_t>(mergeThreshold(first.sample_rate()));

  const Points a = inTimeOrder(first);
  const Points b = inTimeOrder(second);
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() || j < b.size()) {
    const bool moreA = i < a.size();
    const bool moreB = j < b.size();
    // An exhausted list behaves as if it ended in a point at the length.
    const SampleTime ta = moreA ? a[i]->time() : result.length();
    const SampleTime tb = moreB ? b[j]->time() : result.length();
    if (moreA && distance(ta, tb) <= threshold) {
      *result.add_loop_point() = *a[i++];
      if (moreB)
        ++j;  // the same point: first's wins
    } else if (moreA && (!moreB || ta < tb)) {
      *result.add_loop_point() = *a[i++];
    } else {
      *result.add_loop_point() = *b[j++];
    }
  }
  return result;
}

}  // namespace audio
}  // namespace orv
