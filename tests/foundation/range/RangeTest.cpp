// The range algorithms: worked cases as tables, then random lists checked against a plain
// set-of-samples model.

#include <gtest/gtest.h>

#include <bitset>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Harness.h"
#include "ShowRanges.h"
#include "orv/util/range/Difference.h"
#include "orv/util/range/Fillable.h"

namespace orv {
namespace util {
namespace {

using R = Range<SampleTime>;
using V = R::Vector;

TEST(RangeTest, mergeAtEnd) {
  struct Case {
    V list;
    R r;
    V expected;
  } cases[] = {
      {{}, {10, 20}, {{10, 20}}},
      {{{0, 10}}, {10, 20}, {{0, 20}}},              // touching ranges join
      {{{0, 9}}, {10, 20}, {{0, 9}, {10, 20}}},      // a gap: appended
      {{{15, 30}}, {10, 20}, {{15, 30}, {10, 20}}},  // begins before the last: never joined
      {{{0, 30}}, {10, 20}, {{0, 30}}},              // inside the last: nothing changes
      {{{0, 10}, {20, 30}}, {25, 40}, {{0, 10}, {20, 40}}},
  };
  for (const Case& c : cases) {
    V list = c.list;
    mergeAtEnd(&list, c.r);
    EXPECT_EQ(show(list), show(c.expected)) << show(c.list) << " + " << c.r;
  }
}

TEST(RangeTest, mergeAndDifferenceOfLists) {
  struct Case {
    V x;
    V y;
    V merged;
    V difference;
  } cases[] = {
      {{{0, 10}, {20, 30}}, {{10, 20}}, {{0, 30}}, {{0, 10}, {20, 30}}},
      {{{0, 10}, {20, 30}}, {{5, 25}}, {{0, 30}}, {{0, 5}, {25, 30}}},
      {{{0, 100}}, {{0, 100}}, {{0, 100}}, {}},
      {{{0, 10}, {20, 30}}, {}, {{0, 10}, {20, 30}}, {{0, 10}, {20, 30}}},
      {{}, {{0, 10}}, {{0, 10}}, {}},
      // One range of y clips several ranges of x.
      {{{0, 10}, {20, 30}, {40, 50}}, {{5, 45}}, {{0, 50}}, {{0, 5}, {45, 50}}},
      {{{0, 100}}, {{10, 20}, {30, 40}}, {{0, 100}}, {{0, 10}, {20, 30}, {40, 100}}},
      {{{10, 20}}, {{0, 5}, {30, 40}}, {{0, 5}, {10, 20}, {30, 40}}, {{10, 20}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(merge(c.x, c.y)), show(c.merged)) << show(c.x) << " | " << show(c.y);
    EXPECT_EQ(show(merge(c.y, c.x)), show(c.merged)) << show(c.y) << " | " << show(c.x);
    EXPECT_EQ(show(difference(c.x, c.y)), show(c.difference)) << show(c.x) << " - " << show(c.y);
  }
}

TEST(RangeTest, differenceOfOneRange) {
  struct Case {
    R r;
    V y;
    V expected;
  } cases[] = {
      {{0, 100}, {}, {{0, 100}}},
      {{0, 100}, {{0, 100}}, {}},
      {{0, 100}, {{-10, 200}}, {}},
      {{0, 100}, {{10, 20}, {50, 60}}, {{0, 10}, {20, 50}, {60, 100}}},
      {{10, 90}, {{0, 20}, {80, 100}}, {{20, 80}}},
      {{10, 90}, {{0, 5}, {95, 100}}, {{10, 90}}},
      {{50, 50}, {}, {}},         // an empty range has no parts
      {{60, 50}, {{0, 10}}, {}},  // nor has a reversed one
  };
  for (const Case& c : cases)
    EXPECT_EQ(show(difference(c.r, c.y)), show(c.expected)) << c.r << " - " << show(c.y);
}

TEST(RangeTest, getUnfilledBlocks) {
  struct Case {
    V list;
    SampleTime begin;
    SampleTime size;
    FillWrapping wrapping;
    V expected;
  } cases[] = {
      {{{0, 100}, {200, 300}}, 250, 200, ONE_PASS, {{250, 300}, {0, 100}}},
      {{{0, 100}, {200, 300}}, 250, 200, KEEP_WRAPPING, {{250, 300}, {0, 100}, {200, 250}}},
      // The second lap's [0, 50) begins inside the first block and is joined into it.
      {{{0, 100}}, 50, 200, KEEP_WRAPPING, {{50, 100}, {0, 100}}},
      {{{0, 100}}, 50, 200, ONE_PASS, {{50, 100}}},
      {{{0, 100}, {200, 300}}, 50, 0, KEEP_WRAPPING, {}},
      {{{0, 100}, {200, 300}}, 50, -5, KEEP_WRAPPING, {}},
      {{}, 50, 100, KEEP_WRAPPING, {}},
      // A start past every range begins at the first range.
      {{{0, 100}, {200, 300}}, 400, 150, ONE_PASS, {{0, 100}, {200, 250}}},
      // A start in a gap begins at the next range.
      {{{0, 100}, {200, 300}}, 150, 60, ONE_PASS, {{200, 260}}},
      {{{0, 100}, {200, 300}}, 0, 1000, ONE_PASS, {{0, 100}, {200, 300}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(show(getUnfilledBlocks(c.list, c.begin, c.size, c.wrapping)), show(c.expected))
        << show(c.list) << " from " << c.begin << " size " << c.size << " wrapping " << c.wrapping;
}

TEST(RangeTest, firstEmptyRangeAfter) {
  struct Case {
    V filled;
    SampleTime time;
    SampleTime length;
    R expected;
  } cases[] = {
      {{}, 0, 1000, {0, 1000}},
      {{{0, 100}}, 0, 1000, {100, 1000}},
      {{{500, 1000}}, 800, 1000, {0, 500}},  // nothing after the time: search from 0
      {{{0, 100}, {300, 400}}, 350, 1000, {400, 1000}},
      {{{0, 1000}}, 300, 1000, {300, 300}},   // nothing left
      {{{0, 100}}, 5000, 1000, {100, 1000}},  // a time past the end never reaches past it
      {{{0, 100}}, -50, 1000, {100, 1000}},
      {{}, 0, 0, {0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(firstEmptyRangeAfter(c.filled, c.time, c.length), c.expected)
        << show(c.filled) << " from " << c.time << " length " << c.length;
}

// The model: a set of samples in [0, N).
constexpr int N = 64;
using Samples = std::bitset<N>;

V toRanges(const Samples& s) {
  V result;
  for (int i = 0; i < N;) {
    if (!s[i]) {
      ++i;
      continue;
    }
    int j = i;
    while (j < N && s[j])
      ++j;
    result.push_back({i, j});
    i = j;
  }
  return result;
}

// Splits a sequence of samples into blocks of consecutive ones.
V toBlocks(const std::vector<SampleTime>& sequence) {
  V result;
  for (SampleTime t : sequence) {
    if (!result.empty() && result.back().end == t)
      ++result.back().end;
    else
      result.push_back({t, t + 1});
  }
  return result;
}

// The samples that getUnfilledBlocks hands out, in order: those at or after `begin`, then
// either the ones before the range where the walk started (one pass) or the whole list over
// and over (wrapping), up to `size` samples.
V modelBlocks(const Samples& s, SampleTime begin, SampleTime size, FillWrapping wrapping) {
  std::vector<SampleTime> sequence;
  auto take = [&](SampleTime t) {
    if (static_cast<SampleTime>(sequence.size()) < size)
      sequence.push_back(t);
  };
  for (SampleTime t = std::max<SampleTime>(begin, 0); t < N; ++t)
    if (s[t])
      take(t);
  if (wrapping == ONE_PASS) {
    // The walk ends where it started: at the first range that ends after `begin`.
    SampleTime stop = N;
    for (const R& r : toRanges(s))
      if (r.end > begin) {
        stop = r.begin;
        break;
      }
    for (SampleTime t = 0; t < stop; ++t)
      if (s[t])
        take(t);
  } else if (s.any()) {
    while (static_cast<SampleTime>(sequence.size()) < size)
      for (SampleTime t = 0; t < N; ++t)
        if (s[t])
          take(t);
  }
  return toBlocks(sequence);
}

TEST(RangeTest, randomListsAgreeWithSampleSets) {
  std::mt19937_64 random(20240611);
  auto randomSet = [&](double density) {
    std::bernoulli_distribution bit(density);
    Samples s;
    // Runs rather than single bits, so that ranges of several samples come up.
    for (int i = 0; i < N;) {
      const bool value = bit(random);
      const int run = std::uniform_int_distribution<int>(1, 8)(random);
      for (int k = 0; k < run && i < N; ++k, ++i)
        s[i] = value;
    }
    return s;
  };
  std::uniform_int_distribution<SampleTime> time(-5, N + 5);
  std::uniform_real_distribution<double> density(0.1, 0.9);

  for (int round = 0; round < 3000; ++round) {
    const Samples xs = randomSet(density(random));
    const Samples ys = randomSet(density(random));
    const V x = toRanges(xs);
    const V y = toRanges(ys);
    SCOPED_TRACE("x = " + show(x) + ", y = " + show(y));

    EXPECT_EQ(show(merge(x, y)), show(toRanges(xs | ys)));
    EXPECT_EQ(show(difference(x, y)), show(toRanges(xs & ~ys)));

    SampleTime b = std::uniform_int_distribution<SampleTime>(0, N)(random);
    SampleTime e = std::uniform_int_distribution<SampleTime>(b, N)(random);
    Samples rs;
    for (SampleTime t = b; t < e; ++t)
      rs.set(static_cast<size_t>(t));
    EXPECT_EQ(show(difference(R{b, e}, y)), show(toRanges(rs & ~ys))) << "r = " << R{b, e};

    const SampleTime begin = time(random);
    const SampleTime size = std::uniform_int_distribution<SampleTime>(-2, 2 * N)(random);
    EXPECT_EQ(show(getUnfilledBlocks(x, begin, size, ONE_PASS)),
              show(modelBlocks(xs, begin, size, ONE_PASS)))
        << "begin " << begin << " size " << size;
    // With a single range the second lap joins into the first block; the table covers it.
    if (x.size() > 1) {
      EXPECT_EQ(show(getUnfilledBlocks(x, begin, size, KEEP_WRAPPING)),
                show(modelBlocks(xs, begin, size, KEEP_WRAPPING)))
          << "begin " << begin << " size " << size;
    }

    const SampleTime length = std::uniform_int_distribution<SampleTime>(0, N)(random);
    const R gap = firstEmptyRangeAfter(x, begin, length);
    const V gaps = difference(R{0, length}, x);
    if (gaps.empty()) {
      EXPECT_TRUE(gap.empty());
    } else {
      // The first gap from the (clamped) time on, else the first one from 0.
      const SampleTime from = std::clamp<SampleTime>(begin, 0, length);
      EXPECT_GE(gap.begin, 0);
      EXPECT_LE(gap.end, length);
      const V after = difference(R{from, length}, x);
      EXPECT_EQ(gap, after.empty() ? gaps.front() : after.front()) << "from " << from;
    }
  }
}

}  // namespace
}  // namespace util
}  // namespace orv
