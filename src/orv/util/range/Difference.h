#pragma once

// Algorithms on lists of half-open ranges.
//
// A normalised list is sorted by begin, holds no empty range, and no two of its ranges overlap
// or touch. merge and difference take normalised lists and return normalised lists; each is
// one linear sweep with one output vector.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "orv/util/range/Range.h"

namespace orv {
namespace util {

// How getUnfilledBlocks walks the list once it reaches its end.
enum FillWrapping {
  ONE_PASS = 0,       // every range is visited at most once, in circular order from the start
  KEEP_WRAPPING = 1,  // around the list as often as needed until the size is used up
};

// Adds r at the end of *list, joined into the last range when r begins inside it or exactly
// at its end. A range that begins before the last range is appended as it is.
template <typename T>
void mergeAtEnd(std::vector<Range<T>>* list, const Range<T>& r) {
  if (list->empty() || list->back().end < r.begin) {
    list->push_back(r);
    return;
  }
  Range<T>& last = list->back();
  if (last.begin <= r.begin)
    last.end = std::max(last.end, r.end);
  else
    list->push_back(r);
}

// The union of two normalised lists.
template <typename T>
std::vector<Range<T>> merge(const std::vector<Range<T>>& x, const std::vector<Range<T>>& y) {
  std::vector<Range<T>> result;
  result.reserve(x.size() + y.size());
  auto i = x.begin();
  auto j = y.begin();
  while (i != x.end() || j != y.end()) {
    bool fromX;
    if (j == y.end())
      fromX = true;
    else if (i == x.end())
      fromX = false;
    else if (i->begin != j->begin)
      fromX = i->begin < j->begin;
    else
      fromX = i->end < j->end;
    mergeAtEnd(&result, fromX ? *i++ : *j++);
  }
  return result;
}

// The parts of r that no range of the normalised list y covers.
template <typename T>
std::vector<Range<T>> difference(const Range<T>& r, const std::vector<Range<T>>& y) {
  std::vector<Range<T>> result;
  T b = r.begin;
  T e = r.end;
  for (const Range<T>& c : y) {
    if (!(b < e) || c.begin >= e)
      break;
    if (c.end <= b)
      continue;
    if (c.begin > b)
      mergeAtEnd(&result, Range<T>{b, c.begin});
    if (c.end >= e)
      e = c.end;
    b = c.end;
  }
  if (e > b)
    mergeAtEnd(&result, Range<T>{b, e});
  return result;
}

// The parts of the ranges of x that no range of y covers; both lists normalised.
template <typename T>
std::vector<Range<T>> difference(const std::vector<Range<T>>& x, const std::vector<Range<T>>& y) {
  std::vector<Range<T>> result;
  std::size_t k = 0;
  for (const Range<T>& r : x) {
    while (k < y.size() && y[k].end <= r.begin)
      ++k;
    T cur = r.begin;
    while (k < y.size() && y[k].begin < r.end) {
      const Range<T>& c = y[k];
      if (c.begin > cur)
        mergeAtEnd(&result, Range<T>{cur, c.begin});
      cur = std::max(cur, c.end);
      if (c.end > r.end)
        break;  // c reaches into the following ranges of x too
      ++k;
    }
    if (r.end > cur)
      mergeAtEnd(&result, Range<T>{cur, r.end});
  }
  return result;
}

// Cuts blocks of at most `size` values in all out of the normalised list, starting at `begin`
// (or at the first range after it) and going on from the start of the list after its end.
// The blocks come in the order in which they are to be used, which after a wrap is not sorted.
template <typename T>
std::vector<Range<T>> getUnfilledBlocks(const std::vector<Range<T>>& list, T begin, T size,
                                        FillWrapping wrapping) {
  std::vector<Range<T>> result;
  if (size <= 0 || list.empty())
    return result;

  const std::size_t count = list.size();
  std::size_t i = 0;
  while (i < count && !(list[i].end > begin))
    ++i;

  for (std::size_t step = 0; wrapping == KEEP_WRAPPING || step < count; ++step) {
    T start;
    if (i >= count) {
      i = 0;
      start = list[0].begin;
    } else {
      start = std::max(begin, list[i].begin);
    }
    begin = start;

    const T n = std::min(list[i].end - start, size);
    if (n <= 0)
      break;
    mergeAtEnd(&result, Range<T>{start, start + n});
    size -= n;
    if (size <= 0)
      break;
    ++i;
  }
  return result;
}

}  // namespace util
}  // namespace orv
