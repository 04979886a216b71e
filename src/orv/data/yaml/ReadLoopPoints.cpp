/*
 * Reads pasted text into a loop-point list and bounds the names once the read has succeeded.
 */
#include "orv/data/yaml/ReadLoopPoints.h"

#include "orv/util/LoopPointLimits.h"

namespace orv {
namespace yaml {

bool readLoopPoints(const std::string& text, util::LoopPointList* list) {
  // A failed read may leave `list` partly filled.
  if (!read(text, list, LOOP_POINT_LIMITS))
    return false;
  util::boundNames(list);
  return true;
}

bool looksLikeLoopPoints(const std::string& text) {
  return startsAsRecord(text, util::LoopPointList::descriptor()->full_name());
}

}  // namespace yaml
}  // namespace orv
