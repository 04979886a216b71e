/*
 * Parses the pasted YAML, checks the order of the whole list, and only then cuts it at the track's
 * end.
 */
#include "orv/drav/callbacks/Paste.h"

#include <glog/logging.h>

#include "orv/data/yaml/ReadLoopPoints.h"

namespace orv {
namespace drav {
namespace callbacks {

std::optional<util::LoopPointList> pastedLoopPoints(const std::string& text, SampleTime length) {
  util::LoopPointList pasted;
  if (!yaml::readLoopPoints(text, &pasted))
    return std::nullopt;
  // With -1 to start from, a first time of 0 passes, while a negative or repeated one fails.
  SampleTime previous = -1;
  for (const auto& point : pasted.loop_point()) {
    if (point.time() <= previous) {
      LOG(ERROR) << "Pasted loop points are negative or out of order at " << point.time();
      return std::nullopt;
    }
    previous = point.time();
  }
  util::LoopPointList kept;
  for (const auto& point : pasted.loop_point()) {
    // Times rise strictly here, so the later points lie past the end too.
    if (point.time() >= length)
      break;
    *kept.add_loop_point() = point;
  }
  if (kept.loop_point_size() == 0)
    return std::nullopt;
  return kept;
}

}  // namespace callbacks
}  // namespace drav
}  // namespace orv
