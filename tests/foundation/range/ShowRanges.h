#pragma once

#include <sstream>
#include <string>

#include "orv/base/SampleTime.h"
#include "orv/util/range/Range.h"

namespace orv {
namespace util {

// A list of ranges as one string, for comparing with the expected list in a test.
inline std::string show(const Range<SampleTime>::Vector& ranges) {
  std::ostringstream out;
  for (const auto& r : ranges)
    out << r;
  return out.str();
}

}  // namespace util
}  // namespace orv
