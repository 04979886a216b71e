#pragma once

// The arithmetic of the segment commands. Segment k of a loop point list runs from loop point
// k to loop point k + 1, the last one to the list's length, and is selected when loop point k
// is. An index names a segment relative to the current one: 0 first, 1 previous, 2 current,
// 3 next, 4 last, 5 to 14 the segments numbered 1 to 10.

#include <optional>

#include "orv/base/SampleTime.h"
#include "orv/util/LoopPoint.pb.h"

namespace orv {
namespace drav {
namespace segment {

enum Index { FIRST = 0, PREVIOUS = 1, CURRENT = 2, NEXT = 3, LAST = 4, NUMBERED = 5 };

// The number of indexes of a segment bank.
const int INDEX_COUNT = 15;

// `i` wrapped into [0, n); n > 0.
int wrap(int i, int n);

// The segment that `index` names with `current` the current segment, wrapped into the list;
// none for a list without loop points.
std::optional<int> target(const util::LoopPointList& list, int index, int current);

// Where a jump by `index` goes from `time`: its target, except that the previous segment is
// the current one once `time` is a second (the list's sample rate) or more into it.
std::optional<int> jumpTarget(const util::LoopPointList& list, int index, SampleTime time);

// Where a jump among the selected segments goes (among all of them when none is selected):
// `index` counted in the selected segments from the current one when that is selected, the
// first selected one otherwise; none for a list without loop points.
std::optional<int> jumpSelectedTarget(const util::LoopPointList& list, int index, SampleTime time);

// A selector: the new `selected` of loop point k, given the target segment, its `selected`
// and whether more than one loop point is selected.
using Selector = bool (*)(int k, int target, bool selected, bool many);

bool selectAdd(int k, int target, bool selected, bool many);
bool selectOnly(int k, int target, bool selected, bool many);
bool toggle(int k, int target, bool selected, bool many);
bool unselect(int k, int target, bool selected, bool many);
bool selectAll(int k, int target, bool selected, bool many);
bool deselectAll(int k, int target, bool selected, bool many);
bool invertLoopSelection(int k, int target, bool selected, bool many);
// More than one selected: the target alone; otherwise every segment.
bool toggleWholeSongLoop(int k, int target, bool selected, bool many);

// Applies `selector` for `index` with the time at `time`; false, leaving the list alone, when
// it has no loop point.
bool select(util::LoopPointList* list, Selector selector, int index, SampleTime time);

// The segment that a nudge wraps in: the one selected segment, or the whole track when the
// list has one loop point and none selected. None when no segment is singled out so (the
// nudge then steps between segments instead).
struct Span {
  SampleTime begin;
  SampleTime end;
};
std::optional<Span> nudgeSpan(const util::LoopPointList& list);

// `time` moved by `step` (at most half the span's width) forward or back, wrapped into the
// span; none for an empty span.
std::optional<SampleTime> nudge(const Span& span, SampleTime time, SampleTime step, bool forward);

}  // namespace segment
}  // namespace drav
}  // namespace orv
