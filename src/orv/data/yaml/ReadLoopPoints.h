#pragma once

// Loop-point lists pasted as text. A track's loop points, even hundreds of them with names,
// take a few kilobytes as YAML: pasted text is read under limits of that size, so that a paste
// of anything bigger is refused at once instead of holding the message thread while it is
// parsed.

#include <cstddef>
#include <string>

#include "orv/data/yaml/ReadYaml.h"
#include "orv/util/LoopPoint.pb.h"

namespace orv {
namespace yaml {

// The limits of a pasted loop-point list.
constexpr Limits LOOP_POINT_LIMITS{std::size_t(32) << 10, 100, 10};

// Reads `text` as an orv.util.LoopPointList under LOOP_POINT_LIMITS into `list`, each name cut
// to util::MAX_LOOP_POINT_NAME_LENGTH characters.
bool readLoopPoints(const std::string& text, util::LoopPointList* list);

// Whether `text` names a loop-point list in its first line: what the Edit menu goes by, without
// parsing the rest.
bool looksLikeLoopPoints(const std::string& text);

}  // namespace yaml
}  // namespace orv
