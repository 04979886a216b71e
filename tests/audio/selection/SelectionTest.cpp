// The segment selection source over a ramp whose samples name their track positions: what it
// plays block after block, where it leaves the position, and the breaks it reports.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "orv/audio/source/Selection.h"
#include "orv/audio/source/Timer.h"
#include "orv/audio/source/Wrappy.h"
#include "support/CaseSteps.h"
#include "support/audio/Ramp.h"

namespace orv {
namespace audio {
namespace source {
namespace {

using test::Ramp;
using Ranges = Selection::Ranges;

// Length of every ramp in these tests. Positions run from 0 to 9999, and playback that reaches
// 10000 wraps, as in the case that starts at TRACK - 10 and goes on from 0.
constexpr SampleTime TRACK = 10000;
constexpr int MARGIN = 7;  // samples on either side of each block that must stay untouched
// Differs from the 0.0f of silence, so a block that writes silence can be told from one that
// writes nothing.
constexpr float UNTOUCHED = -99.0f;

// A break as it shows in the whole stream of blocks played: the index of the first new sample,
// and the position it comes from.
struct Break {
  // Counted from the first sample `play` collects, not from the start of a block: offset 5 in the
  // second block of 25 gives 1 * 25 + 5 = 30.
  int index;
  SampleTime position;
  bool operator==(const Break& b) const { return index == b.index && position == b.position; }
};

// Lets gtest print the breaks when a comparison fails. It stands in the namespace of `Break` so
// that argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const Break& b) {
  return out << "{" << b.index << ", " << b.position << "}";
}

// What `play` collects: `left` and `right` hold blocks * block samples each, without the margins,
// and each break's index points into both.
struct Played {
  std::vector<float> left;
  std::vector<float> right;
  std::vector<Break> breaks;
};

// Seeks the selection to `start`, then plays `blocks` blocks of `block` samples, each in the
// middle of a larger buffer.
Played play(Selection* selection, SampleTime start, int block, int blocks) {
  // The log is attached after the seek because a seek is itself reported as a break; attached
  // earlier, every expected list would need one more entry for the start.
  test::DiscontinuityLog log;
  selection->setNextReadPosition(start);
  selection->discontinuities()->addListener(&log);
  Played played;
  for (int b = 0; b < blocks; ++b) {
    auto buffer = test::filled(2, block + 2 * MARGIN, UNTOUCHED);
    // The log keeps growing over the blocks, so its size before this block marks which entries
    // belong to it and get its base index.
    const size_t seen = log.seen.size();
    // The region starts at MARGIN, yet breaks are expected relative to the region and not to the
    // buffer: ten samples before a wrap give offset 10, not 17.
    selection->getNextAudioBlock(juce::AudioSourceChannelInfo(&buffer, MARGIN, block));
    for (int i = 0; i < block + 2 * MARGIN; ++i) {
      const bool inside = i >= MARGIN && i < MARGIN + block;
      if (inside) {
        played.left.push_back(buffer.getSample(0, i));
        played.right.push_back(buffer.getSample(1, i));
      } else {
        EXPECT_EQ(buffer.getSample(0, i), UNTOUCHED) << "block " << b << " wrote outside at " << i;
      }
    }
    for (size_t k = seen; k < log.seen.size(); ++k)
      played.breaks.push_back({b * block + log.seen[k].offset, log.seen[k].position});
  }
  return played;
}

// The samples of the ramp over the runs, one after another.
std::vector<float> rampOver(const Ranges& runs, int channel) {
  // Ranges are half-open, so {1990, 2000} adds 10 samples and an empty range adds none. The runs
  // are taken as listed, neither sorted nor merged, which lets a case repeat a range for each pass
  // of the loop.
  std::vector<float> samples;
  for (const auto& r : runs)
    for (SampleTime p = r.begin; p < r.end; ++p)
      samples.push_back(Ramp::value(p, channel));
  return samples;
}

// A selection played in blocks from a position, and what must come out; built as
// PlayCase("name").over(selection).from(start).inBlocks(count, size).plays(runs).endsAt(end)
// .breaks(breaks).
struct PlayCase : orv::test::CaseSteps<PlayCase> {
  // Each step is const and returns a PlayCase by value, so a chain has to be used as a whole;
  // calling a step and dropping its result changes nothing.
  explicit PlayCase(std::string name) : name(std::move(name)) {}
  PlayCase over(Ranges ranges) const {
    return with([&](PlayCase& c) { c.selection = ranges; });
  }
  PlayCase from(SampleTime position) const {
    return with([&](PlayCase& c) { c.start = position; });
  }
  // The count comes before the size here, while `play` takes the size first. Both are int, so a
  // swap compiles and shows only in the results.
  PlayCase inBlocks(int count, int size) const {
    return with([&](PlayCase& c) {
      c.blocks = count;
      c.block = size;
    });
  }
  PlayCase plays(Ranges played) const {
    return with([&](PlayCase& c) { c.runs = played; });
  }
  PlayCase endsAt(SampleTime position) const {
    return with([&](PlayCase& c) { c.end = position; });
  }
  PlayCase breaks(std::vector<Break> found) const {
    return with([&](PlayCase& c) { c.breaksInside = found; });
  }

  std::string name;
  Ranges selection;
  SampleTime start = 0;
  int block = 0;
  int blocks = 0;
  // The lengths must add up to blocks * block, since whole vectors are compared: 5 blocks of 64
  // are 320 samples, listed as 100 + 100 + 50 + 70.
  Ranges runs;  // what must be played, in order
  SampleTime end = 0;
  // Left empty when a case doesn't call `breaks`, which then asserts that no break was reported,
  // as for the touching ranges.
  std::vector<Break> breaksInside;  // every break inside the blocks
};

// The cases fix these rules. A block that ends exactly at a range's end leaves the position there
// (110, not 100), and the wrap comes with the next sample. Going back to the start is a break even
// for a range of one sample. A block that starts outside the ranges breaks at offset 0. Ranges are
// cut to the track, so {-50, 20} plays 20 samples, and are played in order of position whatever
// order they were given in.
TEST(Selection, PlaysTheSelectedRangesInALoop) {
  const std::vector<PlayCase> cases = {
      PlayCase("wrap from the end of the only range to its beginning")
          .over({{1000, 2000}})
          .from(1990)
          .inBlocks(1, 20)
          .plays({{1990, 2000}, {1000, 1010}})
          .endsAt(1010)
          .breaks({{10, 1000}}),
      PlayCase("from inside the first range into the second")
          .over({{0, 100}, {500, 600}})
          .from(50)
          .inBlocks(1, 100)
          .plays({{50, 100}, {500, 550}})
          .endsAt(550)
          .breaks({{50, 500}}),
      PlayCase("from the gap to the next range")
          .over({{0, 100}, {500, 600}})
          .from(300)
          .inBlocks(1, 100)
          .plays({{500, 600}})
          .endsAt(600)
          .breaks({{0, 500}}),
      PlayCase("wrap from the end of the last range to the first")
          .over({{0, 100}, {500, 600}})
          .from(590)
          .inBlocks(1, 20)
          .plays({{590, 600}, {0, 10}})
          .endsAt(10)
          .breaks({{10, 0}}),
      PlayCase("past the last range goes to the first")
          .over({{100, 200}, {500, 600}})
          .from(7000)
          .inBlocks(1, 50)
          .plays({{100, 150}})
          .endsAt(150)
          .breaks({{0, 100}}),
      PlayCase("gaps skipped block after block")
          .over({{0, 100}, {500, 600}, {900, 950}})
          .from(0)
          .inBlocks(5, 64)
          .plays({{0, 100}, {500, 600}, {900, 950}, {0, 70}})
          .endsAt(70)
          .breaks({{100, 500}, {200, 900}, {250, 0}}),
      PlayCase("a short selection repeats inside one block")
          .over({{100, 110}})
          .from(100)
          .inBlocks(1, 25)
          .plays({{100, 110}, {100, 110}, {100, 105}})
          .endsAt(105)
          .breaks({{10, 100}, {20, 100}}),
      PlayCase("a short selection goes on repeating in the next block")
          .over({{100, 110}})
          .from(100)
          .inBlocks(2, 25)
          .plays({{100, 110}, {100, 110}, {100, 110}, {100, 110}, {100, 110}})
          .endsAt(110)
          .breaks({{10, 100}, {20, 100}, {30, 100}, {40, 100}}),
      PlayCase("a single sample selected")
          .over({{42, 43}})
          .from(0)
          .inBlocks(1, 4)
          .plays({{42, 43}, {42, 43}, {42, 43}, {42, 43}})
          .endsAt(43)
          .breaks({{0, 42}, {1, 42}, {2, 42}, {3, 42}}),
      PlayCase("touching ranges play on without a break")
          .over({{0, 100}, {100, 200}})
          .from(90)
          .inBlocks(1, 20)
          .plays({{90, 110}})
          .endsAt(110),
      PlayCase("an empty first range is skipped")
          .over({{0, 0}, {500, 600}})
          .from(0)
          .inBlocks(1, 50)
          .plays({{500, 550}})
          .endsAt(550)
          .breaks({{0, 500}}),
      PlayCase("empty ranges between others are skipped")
          .over({{0, 100}, {300, 300}, {500, 600}})
          .from(90)
          .inBlocks(1, 20)
          .plays({{90, 100}, {500, 510}})
          .endsAt(510)
          .breaks({{10, 500}}),
      PlayCase("only empty ranges play the whole track")
          .over({{0, 0}, {300, 300}})
          .from(TRACK - 10)
          .inBlocks(1, 20)
          .plays({{TRACK - 10, TRACK}, {0, 10}})
          .endsAt(10)
          .breaks({{10, 0}}),
      PlayCase("a range before the track's beginning plays from 0")
          .over({{-50, 20}})
          .from(0)
          .inBlocks(1, 30)
          .plays({{0, 20}, {0, 10}})
          .endsAt(10)
          .breaks({{20, 0}}),
      PlayCase("ranges out of order are played in order")
          .over({{500, 600}, {0, 100}})
          .from(90)
          .inBlocks(1, 20)
          .plays({{90, 100}, {500, 510}})
          .endsAt(510)
          .breaks({{10, 500}}),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new selection for each case, so no position or ranges carry over from the one before.
    Selection selection(new Ramp(TRACK));
    selection.setSelection(c.selection);
    const Played played = play(&selection, c.start, c.block, c.blocks);
    // Exact float comparison works because both sides stem from the same ramp values, which must
    // come through the selection unscaled.
    EXPECT_EQ(played.left, rampOver(c.runs, 0));
    EXPECT_EQ(played.right, rampOver(c.runs, 1));
    EXPECT_EQ(selection.getNextReadPosition(), c.end);
    EXPECT_EQ(played.breaks, c.breaksInside);
  }
}

TEST(Selection, EmptySelectionPlaysSilenceAndStaysPut) {
  Selection selection(new Ramp(TRACK));
  // The second round sets a playable range first, so that clearing a selection is tested as well
  // as never having had one.
  for (const Ranges& ranges : {Ranges{}, Ranges{{0, 100}}}) {
    selection.setSelection(ranges);
    // No ranges at all means silence, unlike a list holding only empty ranges, which plays the
    // whole track.
    selection.setSelection({});
    const Played played = play(&selection, 300, 64, 3);
    // `play` fills its buffers with UNTOUCHED, so the zeros show that silence is written and not
    // just left behind.
    EXPECT_EQ(played.left, std::vector<float>(3 * 64, 0.0f));
    EXPECT_EQ(played.right, std::vector<float>(3 * 64, 0.0f));
    EXPECT_EQ(selection.getNextReadPosition(), 300);
    EXPECT_TRUE(played.breaks.empty());
  }
}

TEST(Selection, SeeksAreBreaksWhereverTheyComeFrom) {
  // Handed to the Wrappy below and never deleted here; the pointer is kept to set the ranges and
  // to reach the discontinuities.
  auto* selection = new Selection(new Ramp(TRACK));
  selection->setSelection({{0, 1000}});
  Wrappy above(selection);
  test::DiscontinuityLog log;
  // Attached before the seeks, unlike in `play`, because here the seeks are what is being logged.
  selection->discontinuities()->addListener(&log);

  selection->setNextReadPosition(400);
  // Seeks through the source on top, which must pass the position down for the selection to report
  // it.
  above.setNextReadPosition(700);
  EXPECT_EQ(log.seen, (std::vector<Discontinuity>{{0, 400}, {0, 700}}));

  juce::AudioBuffer<float> buffer(2, 50);
  // Reads 700 to 749, which lies within the range, so nothing but the earlier seek could cause a
  // break.
  above.getNextAudioBlock(juce::AudioSourceChannelInfo(buffer));
  EXPECT_EQ(buffer.getSample(0, 0), Ramp::value(700, 0));
  EXPECT_EQ(log.seen.size(), 2u) << "playing on from a seek is no further break";
}

TEST(Selection, TheTimerBelowFollowsThePositionsRead) {
  auto* timer = new Timer(new Ramp(TRACK));
  Selection selection(timer);
  selection.setSelection({{0, 100}, {500, 600}});
  // 20 samples from 80 to 99, then 30 from 500 to 529, which leaves both sources at 530. The timer
  // must have been moved over the gap; counting samples alone would give 130.
  play(&selection, 80, 50, 1);
  EXPECT_EQ(timer->getNextReadPosition(), 530);
  EXPECT_EQ(selection.getNextReadPosition(), 530);
}

TEST(Selection, ChangeTakesEffectAtTheNextBlock) {
  Selection selection(new Ramp(TRACK));
  selection.setSelection({{0, 100}});
  const Played first = play(&selection, 0, 40, 1);
  // The position is 40 by now, outside the new range, so the next block has to jump to 500 with
  // its first sample.
  selection.setSelection({{500, 600}});
  test::DiscontinuityLog log;
  selection.discontinuities()->addListener(&log);
  juce::AudioBuffer<float> buffer(2, 40);
  selection.getNextAudioBlock(juce::AudioSourceChannelInfo(buffer));
  EXPECT_EQ(first.left.back(), Ramp::value(39, 0));
  EXPECT_EQ(buffer.getSample(0, 0), Ramp::value(500, 0));
  EXPECT_EQ(log.seen, (std::vector<Discontinuity>{{0, 500}}));
}

// Played from a place for a while, the place `before` names for each count of samples back is
// the one of the sample played that many samples before the next one: back through gaps
// skipped and wraps, round a selection shorter than the count as often as it takes, and over
// the whole track when no range can be played.
TEST(Selection, BeforeNamesThePlaceOfASamplePlayedThatManySamplesBack) {
  const struct {
    const char* name;
    Ranges selection;
    SampleTime start;
  } cases[] = {
      {"one range", {{1000, 3000}}, 1200},
      {"across a gap", {{0, 100}, {500, 900}}, 40},
      {"round the wrap", {{200, 300}, {700, 800}}, 250},
      {"from inside a gap", {{0, 100}, {500, 600}}, 300},
      {"the whole track", {{-50, -10}}, TRACK - 700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Selection selection(new Ramp(TRACK));
    selection.setSelection(c.selection);
    const Played played = play(&selection, c.start, 64, 20);
    const SampleTime next = selection.getNextReadPosition();
    for (const SampleTime back : {1, 37, 64, 100, 101, 350, 640, 1279}) {
      SCOPED_TRACE(back);
      // Positions are compared through the ramp's values, as the played samples are all that was
      // recorded; a count of 1 picks the last one.
      EXPECT_EQ(Ramp::value(selection.before(next, back), 0),
                played.left[played.left.size() - size_t(back)]);
    }
    EXPECT_EQ(selection.before(next, 0), next);
  }
  Selection silent(new Ramp(TRACK));
  // With nothing to play the position never moves, so any count back names the same place.
  silent.setSelection({});
  EXPECT_EQ(silent.before(300, 100), 300);
}

struct LengthCase {
  std::string name;
  Ranges selection;
  // Expected from getCorrectTotalLength, which runs from the first non-empty range's beginning to
  // the last one's end: 600 - 100 = 500, though only 200 samples are selected.
  SampleTime correct;
};

TEST(Selection, LengthsAndLooping) {
  const std::vector<LengthCase> cases = {
      {"the span, gaps included", {{100, 200}, {500, 600}}, 500},
      {"one range", {{1000, 2000}}, 1000},
      {"empty selection", {}, 0},
      {"an empty first range doesn't count", {{0, 0}, {500, 600}}, 100},
      {"only empty ranges: the whole track", {{0, 0}, {300, 300}}, TRACK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Selection selection(new Ramp(TRACK));
    selection.setSelection(c.selection);
    EXPECT_EQ(selection.getCorrectTotalLength(), c.correct);
    // The total length stays that of the track whatever is selected.
    EXPECT_EQ(selection.getTotalLength(), TRACK);
    // The ranges come back as they were set, empty ones included, even though playing skips those.
    EXPECT_EQ(selection.selection(), c.selection);
    EXPECT_TRUE(selection.isLooping());
    // Has no effect: a selection goes on looping.
    selection.setLooping(false);
    EXPECT_TRUE(selection.isLooping());
  }
}

// Selections replaced from another thread while blocks are read: every sample played belongs
// to one of them, and every block is filled.
TEST(Selection, SelectionChangesWhilePlaying) {
  Selection selection(new Ramp(TRACK));
  const Ranges a = {{0, 50}, {1000, 1100}};
  // The empty range and the 7-sample one make blocks of 128 skip and jump often while the lists
  // are being swapped.
  const Ranges b = {{20, 20}, {3000, 3007}, {5000, 5500}};
  selection.setSelection(a);
  std::atomic<bool> done{false};
  auto changer = std::async(std::launch::async, [&] {
    for (int i = 0; !done; ++i) {
      selection.setSelection(i % 2 ? a : b);
      // Seeks every seventh turn, often to places in neither selection, so blocks also have to
      // find their way back into a range.
      if (i % 7 == 0)
        selection.setNextReadPosition(i % TRACK);
      std::this_thread::yield();
    }
  });
  auto inside = [](const Ranges& ranges, SampleTime p) {
    for (const auto& r : ranges)
      if (p >= r.begin && p < r.end)
        return true;
    return false;
  };
  juce::AudioBuffer<float> buffer(2, 128);
  for (int block = 0; block < 2000; ++block) {
    buffer.clear();
    selection.getNextAudioBlock(juce::AudioSourceChannelInfo(buffer));
    for (int i = 0; i < 128; ++i) {
      // Channel 0 of the ramp is read back as the position itself; a float holds whole numbers of
      // this size exactly.
      const auto p = static_cast<SampleTime>(buffer.getSample(0, i));
      // Either selection is accepted, because the test can't know which one was in force when the
      // block was read.
      ASSERT_TRUE(inside(a, p) || inside(b, p))
          << "block " << block << " sample " << i << ": " << p;
    }
  }
  // The changer loops until it sees this flag, so it must be set before the wait, which would
  // otherwise never return.
  done = true;
  changer.wait();
}

}  // namespace
}  // namespace source
}  // namespace audio
}  // namespace orv
