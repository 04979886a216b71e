#pragma once

#include <ostream>
#include <vector>

namespace orv {
namespace util {

// A half-open interval [begin, end) of T. It is empty when begin == end.
template <typename T>
struct Range {
  using Vector = std::vector<Range<T>>;

  T begin;
  T end;

  T size() const { return end - begin; }
  bool empty() const { return begin == end; }

  bool operator==(const Range& other) const { return begin == other.begin && end == other.end; }
  bool operator!=(const Range& other) const { return !(*this == other); }
};

template <typename T>
std::ostream& operator<<(std::ostream& out, const Range<T>& r) {
  return out << "[" << r.begin << ", " << r.end << ")";
}

}  // namespace util
}  // namespace orv
