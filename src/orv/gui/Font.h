#pragma once

// The font of a widget's font description.

#include <juce_graphics/juce_graphics.h>

#include "orv/gui/Font.pb.h"

namespace orv {
namespace gui {

// The typeface `desc.name`, else JUCE's default sans-serif, serif or monospaced typeface by
// `desc.type` (sans-serif when unset), at `font_height`, bold, italic and underlined as the
// style says. Typefaces are found among the system's fonts (fontconfig's font directories).
juce::Font getFont(const FontDesc& desc);

}  // namespace gui
}  // namespace orv
