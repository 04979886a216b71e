#include "orv/data/yaml/ReadLoopPoints.h"

namespace orv {
namespace yaml {

bool readLoopPoints(const std::string& text, util::LoopPointList* list) {
  return read(text, list, LOOP_POINT_LIMITS);
}

bool looksLikeLoopPoints(const std::string& text) {
  return startsAsRecord(text, util::LoopPointList::descriptor()->full_name());
}

}  // namespace yaml
}  // namespace orv
