#include "orv/util/LoopPointLimits.h"

#include "orv/base/Text.h"

namespace orv {
namespace util {

std::string boundedName(const std::string& name) {
  return boundedText(name, MAX_LOOP_POINT_NAME_LENGTH);
}

bool boundNames(LoopPointList* list) {
  bool cut = false;
  for (auto& point : *list->mutable_loop_point()) {
    const auto at = boundedLength(point.name(), MAX_LOOP_POINT_NAME_LENGTH);
    if (at == point.name().size())
      continue;
    point.mutable_name()->resize(at);
    cut = true;
  }
  return cut;
}

}  // namespace util
}  // namespace orv
