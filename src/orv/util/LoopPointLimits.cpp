#include "orv/util/LoopPointLimits.h"

namespace orv {
namespace util {
namespace {

// Whether `byte` continues a UTF-8 character rather than starting one.
bool continues(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The length in bytes of the first MAX_LOOP_POINT_NAME_LENGTH characters of `name`, or
// npos when it holds no more.
std::string::size_type cutAt(const std::string& name) {
  // Every character takes at least one byte: a name this short holds no more.
  if (name.size() <= static_cast<std::string::size_type>(MAX_LOOP_POINT_NAME_LENGTH))
    return std::string::npos;
  int characters = 0;
  for (std::string::size_type i = 0; i < name.size(); ++i) {
    if (continues(name[i]))
      continue;
    if (characters++ == MAX_LOOP_POINT_NAME_LENGTH)
      return i;
  }
  return std::string::npos;
}

}  // namespace

std::string boundedName(const std::string& name) {
  const auto cut = cutAt(name);
  return cut == std::string::npos ? name : name.substr(0, cut);
}

bool boundNames(LoopPointList* list) {
  bool cut = false;
  for (auto& point : *list->mutable_loop_point()) {
    const auto at = cutAt(point.name());
    if (at == std::string::npos)
      continue;
    point.mutable_name()->resize(at);
    cut = true;
  }
  return cut;
}

}  // namespace util
}  // namespace orv
