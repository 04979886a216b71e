#pragma once

// How much a track's loop points may hold: no more points than the record store reads back,
// and names short enough to be drawn. The edits that add points check the count before they
// change anything. A stored name is kept as it is; what is drawn of it, and what an editor or
// a paste puts in, is cut to the bound.

#include <string>

#include "orv/data/Copy.h"
#include "orv/util/LoopPoint.pb.h"

namespace orv {
namespace util {

// The most loop points a track keeps: a longer list would not be read back.
constexpr int MAX_LOOP_POINTS = copy::MAX_LIST_SIZE;

// The longest loop-point name, in characters.
constexpr int MAX_LOOP_POINT_NAME_LENGTH = 1000;

// `name` cut after MAX_LOOP_POINT_NAME_LENGTH characters, as boundedText() (Text.h) cuts.
std::string boundedName(const std::string& name);

// Cuts every name in `list` to MAX_LOOP_POINT_NAME_LENGTH characters; true when one was cut.
bool boundNames(LoopPointList* list);

}  // namespace util
}  // namespace orv
