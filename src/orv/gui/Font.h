#pragma once

// The font of a widget's font description, and the scan of the system's fonts ahead of the
// first text.

#include <juce_graphics/juce_graphics.h>

#include "orv/gui/Font.pb.h"

namespace orv {
namespace gui {

// The typeface `desc.name`, else JUCE's default sans-serif, serif or monospaced typeface by
// `desc.type` (sans-serif when unset), at `font_height`, bold, italic and underlined as the
// style says. Typefaces are found among the system's fonts (fontconfig's font directories).
juce::Font getFont(const FontDesc& desc);

// JUCE reads every font file of the system once, at the first text that anything measures or
// draws: a good part of the start-up. startFontScan does that read on a thread of its own, so
// that the message thread meanwhile builds what needs no text; finishFontScan waits for it and
// must come before the first font is used. Both on the message thread; a second start does
// nothing, and a finish without a start returns at once.
void startFontScan();
void finishFontScan();

}  // namespace gui
}  // namespace orv
