/*
 * Works out which segment a command means, which segments end up selected and where a nudge lands.
 * Indexes become positions through positionFor, which may step outside the list, and wrap, which
 * brings them back in. The jump functions and select first find the current segment from the time;
 * the selectors then decide one loop point at a time. Nothing is kept between calls, and only
 * select changes the list it is given.
 */
#include "orv/drav/callbacks/Segments.h"

#include <vector>

#include "orv/util/range/LoopPointSelection.h"

namespace orv {
namespace drav {
namespace segment {
namespace {

// The result may lie outside the list, as -1 for PREVIOUS at position 0, so callers pass it
// through wrap. Index 14 in a list of 4 gives 9, which wraps to 1.
int positionFor(int index, int position, int count) {
  switch (index) {
    case FIRST: return 0;
    case PREVIOUS: return position - 1;
    case CURRENT: return position;
    case NEXT: return position + 1;
    case LAST: return count - 1;
    default: return index - NUMBERED;
  }
}

}  // namespace

int wrap(int i, int n) {
  // In C++ the remainder takes the sign of `i`: -1 % 4 is -1, which becomes 3.
  const int r = i % n;
  return r < 0 ? r + n : r;
}

std::optional<int> target(const util::LoopPointList& list, int index, int current) {
  const int n = list.loop_point_size();
  if (n == 0)
    return std::nullopt;
  return wrap(positionFor(index, current, n), n);
}

std::optional<int> jumpTarget(const util::LoopPointList& list, int index, SampleTime time) {
  const int c = audio::segmentAt(list, time);
  if (list.loop_point_size() == 0)
    return std::nullopt;
  // At a sample rate of 44100, a time 50000 samples into segment 2 goes back to the start of 2,
  // and one 30000 samples in goes to segment 1.
  if (index == PREVIOUS &&
      time - list.loop_point(c).time() >= static_cast<SampleTime>(list.sample_rate()))
    return c;
  return target(list, index, c);
}

std::optional<int> jumpSelectedTarget(const util::LoopPointList& list, int index, SampleTime time) {
  const int n = list.loop_point_size();
  if (n == 0)
    return std::nullopt;
  std::vector<int> chosen;
  for (int i = 0; i < n; ++i)
    if (list.loop_point(i).selected())
      chosen.push_back(i);
  if (chosen.empty())
    for (int i = 0; i < n; ++i)
      chosen.push_back(i);
  const int c = audio::segmentAt(list, time);
  const int count = static_cast<int>(chosen.size());
  // Positions count within `chosen`, not the list: with segments 1, 4 and 6 chosen and 4 current,
  // NEXT gives 6 and a second NEXT wraps to 1.
  for (int p = 0; p < count; ++p)
    if (chosen[p] == c)
      return chosen[wrap(positionFor(index, p, count), count)];
  return chosen.front();
}

bool selectAdd(int k, int target, bool selected, bool) { return k == target || selected; }
bool selectOnly(int k, int target, bool, bool) { return k == target; }
// The inequality flips the target's flag and leaves the others as they were.
bool toggle(int k, int target, bool selected, bool) { return (k == target) != selected; }
bool unselect(int k, int target, bool selected, bool) { return k != target && selected; }
bool selectAll(int, int, bool, bool) { return true; }
bool deselectAll(int, int, bool, bool) { return false; }
bool invertLoopSelection(int, int, bool selected, bool) { return !selected; }
bool toggleWholeSongLoop(int k, int target, bool, bool many) { return !many || k == target; }

bool select(util::LoopPointList* list, Selector selector, int index, SampleTime time) {
  const auto to = target(*list, index, audio::segmentAt(*list, time));
  if (!to)
    return false;
  // Counted before any flag changes, so that each selector call gets the same `many`.
  int selectedCount = 0;
  for (const auto& point : list->loop_point())
    selectedCount += point.selected() ? 1 : 0;
  const bool many = selectedCount > 1;
  for (int k = 0; k < list->loop_point_size(); ++k) {
    auto* point = list->mutable_loop_point(k);
    point->set_selected(selector(k, *to, point->selected(), many));
  }
  return true;
}

std::optional<Span> nudgeSpan(const util::LoopPointList& list) {
  const int n = list.loop_point_size();
  int only = -1;
  int selectedCount = 0;
  for (int i = 0; i < n; ++i) {
    if (list.loop_point(i).selected()) {
      only = i;
      ++selectedCount;
    }
  }
  if (selectedCount == 0 && n == 1)
    only = 0;
  else if (selectedCount != 1)
    return std::nullopt;
  const auto range = audio::segmentRange(list, only);
  return Span{range.begin, range.end};
}

std::optional<SampleTime> nudge(const Span& span, SampleTime time, SampleTime step, bool forward) {
  const SampleTime width = span.end - span.begin;
  if (width <= 0)
    return std::nullopt;
  // The cap keeps a long step from going round the span and landing near or on its starting place.
  if (step > width / 2)
    step = width / 2;
  if (step < 0)
    step = 0;
  // Wrapping is done relative to the span's begin. In a span from 100 to 200, time 190 plus 50
  // gives 140, then 40, so 140; time 110 less 50 gives -40, then 60, so 160.
  const SampleTime moved = (forward ? time + step : time - step) - span.begin;
  SampleTime offset = moved % width;
  if (offset < 0)
    offset += width;
  return span.begin + offset;
}

}  // namespace segment
}  // namespace drav
}  // namespace orv
