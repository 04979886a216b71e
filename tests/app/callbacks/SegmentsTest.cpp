// The segment arithmetic of the select, jump and nudge commands, on small loop point lists.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orv/drav/callbacks/Segments.h"
#include "orv/util/range/LoopPointSelection.h"

namespace orv {
namespace drav {
namespace segment {
namespace {

const double RATE = 44100;

// Loop points at `times`, those in `selected` marked; `length` samples long.
util::LoopPointList points(const std::vector<SampleTime>& times, const std::vector<int>& selected,
                           SampleTime length) {
  util::LoopPointList list;
  for (const SampleTime time : times)
    list.add_loop_point()->set_time(time);
  for (const int k : selected)
    list.mutable_loop_point(k)->set_selected(true);
  list.set_length(length);
  list.set_sample_rate(RATE);
  return list;
}

std::string selection(const util::LoopPointList& list) {
  std::string marks;
  for (const auto& point : list.loop_point())
    marks += point.selected() ? 'x' : '.';
  return marks;
}

TEST(SegmentsTest, CurrentSegmentAndTargetsWrapAroundTheTrack) {
  const auto list = points({0, 1000, 2000, 3000}, {}, 4000);
  EXPECT_EQ(audio::segmentAt(list, 0), 0);
  EXPECT_EQ(audio::segmentAt(list, 999), 0);
  EXPECT_EQ(audio::segmentAt(list, 1000), 1);
  EXPECT_EQ(audio::segmentAt(list, 3999), 3);
  EXPECT_EQ(audio::segmentAt(points({500}, {}, 4000), 0), 0);

  const struct {
    int index;
    int current;
    int expected;
  } cases[] = {
      {FIRST, 2, 0}, {PREVIOUS, 0, 3}, {CURRENT, 2, 2},      {NEXT, 3, 0},
      {LAST, 0, 3},  {NUMBERED, 3, 0}, {NUMBERED + 5, 0, 1}, {NUMBERED + 9, 0, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(target(list, c.index, c.current), c.expected) << c.index << " from " << c.current;
}

TEST(SegmentsTest, SelectorsFollowTheirTable) {
  const struct {
    Selector selector;
    int index;
    SampleTime time;
    std::vector<int> before;
    const char* after;
  } cases[] = {
      // Time in segment 0 of four: the previous one is the last.
      {&selectAdd, PREVIOUS, 10, {1}, ".x.x"},
      {&selectOnly, NUMBERED + 2, 10, {1, 3}, "..x."},  // segment number 3
      {&toggle, CURRENT, 1500, {1, 2}, "..x."},
      {&unselect, NEXT, 1500, {1, 2}, ".x.."},
      {&selectAll, CURRENT, 0, {}, "xxxx"},
      {&deselectAll, CURRENT, 0, {0, 3}, "...."},
      {&invertLoopSelection, CURRENT, 0, {0, 3}, ".xx."},
      // More than one selected: the current one alone; otherwise all.
      {&toggleWholeSongLoop, CURRENT, 2500, {1, 2}, "..x."},
      {&toggleWholeSongLoop, CURRENT, 2500, {2}, "xxxx"},
  };
  for (const auto& c : cases) {
    auto list = points({0, 1000, 2000, 3000}, c.before, 4000);
    ASSERT_TRUE(select(&list, c.selector, c.index, c.time));
    EXPECT_EQ(selection(list), c.after) << "index " << c.index << " at " << c.time;
  }
  // Segment number 3 of a two-segment track is segment 0.
  auto two = points({0, 2000}, {1}, 4000);
  ASSERT_TRUE(select(&two, &selectOnly, NUMBERED + 2, 2500));
  EXPECT_EQ(selection(two), "x.");
}

TEST(SegmentsTest, JumpsRestartOrStepBackAndKeepToTheSelection) {
  const SampleTime second = static_cast<SampleTime>(RATE);
  const auto all = points({0, 10 * second, 20 * second, 30 * second}, {0, 1, 2, 3}, 40 * second);
  EXPECT_EQ(jumpTarget(all, PREVIOUS, 22 * second), 2);
  EXPECT_EQ(jumpTarget(all, PREVIOUS, 20 * second + second / 2), 1);
  EXPECT_EQ(jumpTarget(all, PREVIOUS, 21 * second), 2);  // exactly one second in
  EXPECT_EQ(jumpTarget(all, NEXT, 35 * second), 0);

  const auto some = points({0, 1000, 2000, 3000}, {1, 3}, 4000);
  EXPECT_EQ(jumpSelectedTarget(some, NEXT, 3500), 1);
  EXPECT_EQ(jumpSelectedTarget(some, PREVIOUS, 1500), 3);
  EXPECT_EQ(jumpSelectedTarget(some, NEXT, 500), 1);  // not in a selected one: the first
  EXPECT_EQ(jumpSelectedTarget(points({0, 1000}, {}, 2000), NEXT, 10), 1);
}

TEST(SegmentsTest, WithoutLoopPointsNothingHasATarget) {
  util::LoopPointList empty = points({}, {}, 4000);
  EXPECT_FALSE(target(empty, CURRENT, 0));
  EXPECT_FALSE(jumpTarget(empty, PREVIOUS, 100));
  EXPECT_FALSE(jumpSelectedTarget(empty, NEXT, 100));
  for (const Selector selector : {&selectAdd, &selectOnly, &toggleWholeSongLoop}) {
    EXPECT_FALSE(select(&empty, selector, NUMBERED, 0));
    EXPECT_EQ(empty.loop_point_size(), 0);
  }
  EXPECT_FALSE(nudgeSpan(empty));
}

TEST(SegmentsTest, NudgesWrapInsideTheSelectedSegment) {
  const SampleTime minute = 60 * static_cast<SampleTime>(RATE);
  const SampleTime step = 10 * static_cast<SampleTime>(RATE);

  // The only loop point, at 0 and selected: the whole track.
  const auto whole = nudgeSpan(points({0}, {0}, minute));
  ASSERT_TRUE(whole);
  EXPECT_EQ(nudge(*whole, 1000, step, true), 1000 + step);
  EXPECT_EQ(nudge(*whole, minute - 1000, step, true), step - 1000);
  EXPECT_EQ(nudge(*whole, 1000, step, false), minute - step + 1000);
  EXPECT_TRUE(nudgeSpan(points({0}, {}, minute)));  // nothing selected: the same

  // One selected point before others: the segment it starts, not the rest of the track.
  const auto inner = nudgeSpan(points({0, 1000, 3000}, {1}, 10000));
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->begin, 1000);
  EXPECT_EQ(inner->end, 3000);
  EXPECT_EQ(nudge(*inner, 2500, step, true), 1500);  // the step is at most half the width
  EXPECT_EQ(nudge(*inner, 1200, step, false), 2200);

  // Several selected, or several with none selected: the nudge steps between segments.
  EXPECT_FALSE(nudgeSpan(points({0, 1000, 3000}, {0, 2}, 10000)));
  EXPECT_FALSE(nudgeSpan(points({0, 1000}, {}, 10000)));

  // A segment of no width never loops.
  const auto none = nudgeSpan(points({0, 1000, 1000}, {1}, 10000));
  ASSERT_TRUE(none);
  EXPECT_FALSE(nudge(*none, 1000, step, true));
  EXPECT_EQ(nudge({0, 1}, 0, step, true), 0);
}

}  // namespace
}  // namespace segment
}  // namespace drav
}  // namespace orv
