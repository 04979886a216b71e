// The selection helpers on loop-point lists written as protobuf text, as they are stored.

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "Harness.h"
#include "orv/util/range/Difference.h"
#include "orv/util/range/LoopPointSelection.h"
#include "support/TextRecord.h"

namespace orv {
namespace audio {
namespace {

using R = util::Range<SampleTime>;
using V = R::Vector;

util::LoopPointList parse(const std::string& text) {
  return orv::test::textRecord<util::LoopPointList>(text);
}

// Writes the ranges one after another, so that two vectors are compared as text and a failure
// shows their bounds. No ranges give an empty string.
std::string show(const V& v) {
  std::ostringstream out;
  for (const R& r : v)
    out << r;
  return out.str();
}

// Each point opens a segment that runs to the next point or to the length. Here 0 to 200 is
// selected in two segments that touch, 200 to 300 is not, and 300 to 400 is again.
constexpr const char* MIXED =
    "loop_point { time: 0 selected: true } loop_point { time: 100 selected: true } "
    "loop_point { time: 200 } loop_point { time: 300 selected: true } length: 400";
constexpr const char* NONE_SELECTED = "loop_point { time: 0 } loop_point { time: 100 } length: 400";

// Touching segments come out as one range, and the end of the last one is cut at the length: with
// points at 0, 500 and 600 and a length of 400, the first covers 0 to 400. Of two points at one
// time the later in the list owns the segment, so the unselected second point at 300 leaves only 0
// to 200. Without allowEmpty an empty result turns into the whole track, except on a track of
// length 0, which has nothing to cover.
TEST(LoopPointSelectionTest, getTimeSelection) {
  struct Case {
    const char* what;
    const char* list;
    bool selected;
    bool allowEmpty;
    V expected;
  } cases[] = {
      {"one selected point without a time",
       "loop_point { selected: true } length: 400",
       true,
       false,
       {{0, 400}}},
      {"runs of selected points", MIXED, true, false, {{0, 200}, {300, 400}}},
      {"runs of unselected points", MIXED, false, false, {{200, 300}}},
      {"unselected points, empty allowed", MIXED, false, true, {{200, 300}}},
      {"nothing selected: the whole track", NONE_SELECTED, true, false, {{0, 400}}},
      {"nothing selected, empty allowed", NONE_SELECTED, true, true, {}},
      {"no points", "length: 400", true, false, {{0, 400}}},
      {"no points, empty allowed", "length: 400", true, true, {}},
      {"a segment before the first point is in none",
       "loop_point { time: 100 selected: true } loop_point { time: 250 } length: 400",
       true,
       true,
       {{100, 250}}},
      {"points out of order",
       "loop_point { time: 300 selected: true } loop_point { time: 0 selected: true } "
       "loop_point { time: 200 } loop_point { time: 100 selected: true } length: 400",
       true,
       false,
       {{0, 200}, {300, 400}}},
      {"points past the length",
       "loop_point { time: 0 selected: true } loop_point { time: 500 } "
       "loop_point { time: 600 selected: true } length: 400",
       true,
       false,
       {{0, 400}}},
      {"only a point past the length is selected",
       "loop_point { time: 0 } loop_point { time: 500 selected: true } length: 400",
       true,
       true,
       {}},
      {"a negative time counts as 0",
       "loop_point { time: -100 selected: true } loop_point { time: 100 } length: 400",
       true,
       true,
       {{0, 100}}},
      {"two points at one time",
       "loop_point { time: 0 selected: true } loop_point { time: 200 } "
       "loop_point { time: 300 selected: true } loop_point { time: 300 } length: 400",
       true,
       true,
       {{0, 200}}},
      {"a track of length 0", "loop_point { selected: true }", true, false, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(show(getTimeSelection(parse(c.list), c.selected, c.allowEmpty)), show(c.expected))
        << c.what;
}

// Random lists, in any order and partly outside the track, against the segment rule applied
// sample by sample: sample t belongs to the segment of the last point (in time order) at or
// before it.
TEST(LoopPointSelectionTest, getTimeSelectionAgreesWithTheSegmentRule) {
  // The fixed seed makes a failing round come up again on the next run with the same standard
  // library.
  std::mt19937_64 random(7);
  for (int round = 0; round < 2000; ++round) {
    // The small numbers are deliberate in effect: with times from -5 to 45 and at most 40 samples,
    // equal times, points outside the track and empty tracks all turn up often.
    const SampleTime length = std::uniform_int_distribution<SampleTime>(0, 40)(random);
    util::LoopPointList list;
    list.set_length(length);
    const int points = std::uniform_int_distribution<int>(0, 6)(random);
    for (int k = 0; k < points; ++k) {
      util::LoopPoint* p = list.add_loop_point();
      p->set_time(std::uniform_int_distribution<SampleTime>(-5, 45)(random));
      p->set_selected(std::bernoulli_distribution(0.5)(random));
    }
    const bool selected = std::bernoulli_distribution(0.5)(random);
    const bool allowEmpty = std::bernoulli_distribution(0.5)(random);
    SCOPED_TRACE(list.ShortDebugString() + (selected ? " selected" : " unselected") +
                 (allowEmpty ? ", empty allowed" : ""));

    V expected;
    for (SampleTime t = 0; t < length; ++t) {
      const util::LoopPoint* owner = nullptr;
      // The comparison with <= lets a later entry of the list take over at an equal time. Negative
      // times are compared as they are, so of points at -3 and -1 the one at -1 owns sample 0,
      // whichever is listed first.
      for (const util::LoopPoint& p : list.loop_point())
        if (p.time() <= t && (!owner || owner->time() <= p.time()))
          owner = &p;
      // A sample before the first point has no owner and belongs to neither selection. The single
      // samples have to be joined where they touch, because the function returns whole runs.
      if (owner && owner->selected() == selected)
        util::mergeAtEnd(&expected, R{t, t + 1});
    }
    // The same fallback as in the table above; the test of the length keeps an empty track from
    // getting a range from 0 to 0.
    if (expected.empty() && !allowEmpty && length > 0)
      expected.push_back({0, length});

    EXPECT_EQ(show(getTimeSelection(list, selected, allowEmpty)), show(expected));
  }
}

// Points are picked by their flag and carried over with name and notes, while length and sample
// rate stay even if no point is left. There is no fallback to the whole list, unlike with the time
// selection.
TEST(LoopPointSelectionTest, getSelected) {
  const util::LoopPointList list = parse(
      "loop_point { time: 0 selected: true name: \"Intro\" notes: \"slow\" } "
      "loop_point { time: 100 } loop_point { time: 200 selected: true name: \"Solo\" } "
      "length: 400 sample_rate: 44100");
  struct Case {
    util::LoopPointList list;
    bool selected;
    const char* expected;
  } cases[] = {
      {list, true,
       "loop_point { time: 0 selected: true name: \"Intro\" notes: \"slow\" } "
       "loop_point { time: 200 selected: true name: \"Solo\" } length: 400 sample_rate: 44100"},
      {list, false, "loop_point { time: 100 } length: 400 sample_rate: 44100"},
      {parse(NONE_SELECTED + std::string(" sample_rate: 48000")), true,
       "length: 400 sample_rate: 48000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(getSelected(c.list, c.selected).ShortDebugString(),
              parse(c.expected).ShortDebugString());
}

// At 44100 samples per second, 0.05 s is 2205 samples. A point at 10882 is 882 from the one at
// 10000 and is dropped; one at 14410 is 4410 away and goes in. At 48000 the distance is 2400, so
// 4000 is far enough from 0. Without a usable rate the distance shrinks to nothing, and 101 stands
// beside 100. A point past the end is kept without making the track longer: 150000 leaves the
// length at 100000.
TEST(LoopPointSelectionTest, addLoopPoints) {
  struct Case {
    const char* what;
    const char* first;
    const char* second;
    // Length and sample rate are spelled out even where they are 0, because the result has both
    // fields set and its text shows them.
    const char* expected;
  } cases[] = {
      {"a point within 0.05 s of one of the first list is dropped",
       "loop_point { time: 0 } loop_point { time: 10000 } length: 441000 sample_rate: 44100",
       "loop_point { time: 10882 }",
       "loop_point { time: 0 } loop_point { time: 10000 } length: 441000 sample_rate: 44100"},
      {"a point further away is inserted in time order",
       "loop_point { time: 0 } loop_point { time: 10000 } loop_point { time: 50000 } "
       "length: 441000 sample_rate: 44100",
       "loop_point { time: 14410 selected: true }",
       "loop_point { time: 0 } loop_point { time: 10000 } "
       "loop_point { time: 14410 selected: true } loop_point { time: 50000 } "
       "length: 441000 sample_rate: 44100"},
      {"on a tie the first list's point wins with all its fields",
       "loop_point { time: 5000 name: \"a\" notes: \"keep\" } sample_rate: 44100",
       "loop_point { time: 5000 selected: true name: \"b\" }",
       "loop_point { time: 5000 name: \"a\" notes: \"keep\" } length: 0 sample_rate: 44100"},
      {"different lengths: the longer one and the first list's rate",
       "loop_point { time: 0 } length: 1000 sample_rate: 48000",
       "loop_point { time: 4000 name: \"late\" } length: 5000 sample_rate: 44100",
       "loop_point { time: 0 } loop_point { time: 4000 name: \"late\" } "
       "length: 5000 sample_rate: 48000"},
      {"the second list runs out while the first has a point near the end",
       "loop_point { time: 0 } loop_point { time: 990 } length: 1000 sample_rate: 44100",
       "loop_point { time: 10 } length: 1000",
       "loop_point { time: 0 } loop_point { time: 990 } length: 1000 sample_rate: 44100"},
      {"the first list runs out: later points of the second, even past the end, are kept",
       "loop_point { time: 0 } length: 100000 sample_rate: 44100",
       "loop_point { time: 99000 } loop_point { time: 150000 } length: 100000",
       "loop_point { time: 0 } loop_point { time: 99000 } loop_point { time: 150000 } "
       "length: 100000 sample_rate: 44100"},
      {"points out of order come out in time order",
       "loop_point { time: 10000 } loop_point { time: 0 } length: 441000 sample_rate: 44100",
       "loop_point { time: 200000 } loop_point { time: 5000 }",
       "loop_point { time: 0 } loop_point { time: 5000 } loop_point { time: 10000 } "
       "loop_point { time: 200000 } length: 441000 sample_rate: 44100"},
      {"no sample rate: only equal times are the same point",
       "loop_point { time: 100 name: \"a\" }", "loop_point { time: 100 } loop_point { time: 101 }",
       "loop_point { time: 100 name: \"a\" } loop_point { time: 101 } length: 0 sample_rate: 0"},
      {"an unusable sample rate counts as none", "loop_point { time: 100 } sample_rate: nan",
       "loop_point { time: 101 }",
       "loop_point { time: 100 } loop_point { time: 101 } length: 0 sample_rate: nan"},
      {"two empty lists", "", "", "length: 0 sample_rate: 0"},
  };
  // Comparing texts also makes the row with the rate nan work, since as a number nan is not equal
  // to itself.
  for (const Case& c : cases)
    EXPECT_EQ(addLoopPoints(parse(c.first), parse(c.second)).ShortDebugString(),
              parse(c.expected).ShortDebugString())
        << c.what;
}

}  // namespace
}  // namespace audio
}  // namespace orv
