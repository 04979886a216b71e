#pragma once

// The colours of the program's own widgets, looked up by index in a palette record.

#include <juce_graphics/juce_graphics.h>

#include "orv/gui/Color.pb.h"

namespace orv {
namespace gui {
namespace color {

// The number of colours in the built-in palette behind every record.
constexpr int BUILT_IN_COUNT = 8;

// Colour `index` of `colors`. An index past the record's colours takes the built-in colour of
// that index: white, light blue, sea green, 0xFFD3D3D3, 0xFF809090, red, black, 0xFF607070. An
// index past those too (or a negative one) is logged and gives the last built-in colour.
//
// A colour of the record is its JUCE colour name when it has a name JUCE knows (an unknown
// name is logged), else its `argb` when set, else its `rgb` with `alpha` in the top byte when
// `rgb` is set, else its four components (low byte of each).
juce::Colour get(const Colors& colors, int index);

}  // namespace color
}  // namespace gui
}  // namespace orv
