#pragma once

// Loop points pasted as text over a track's.

#include <optional>
#include <string>

#include "orv/base/SampleTime.h"
#include "orv/util/LoopPoint.pb.h"

namespace orv {
namespace drav {
namespace callbacks {

// The loop points that pasting `text`, a loop point list in YAML, over a track of `length`
// samples leaves: the pasted ones up to the first that is not below `length`. None, when the
// text is longer than a loop-point list can be or not such a list, when its times are negative or
// not in strictly rising order, or when no loop point would be left. The pasted list's own length
// and sample rate are dropped: the result holds loop points only.
std::optional<util::LoopPointList> pastedLoopPoints(const std::string& text, SampleTime length);

}  // namespace callbacks
}  // namespace drav
}  // namespace orv
