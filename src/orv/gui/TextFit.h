#pragma once

// How much room a text takes when it is drawn wrapped.

#include <juce_graphics/juce_graphics.h>

namespace orv {
namespace gui {

// How many lines `text` takes in `font`, wrapped at `width` between words (and inside a word
// longer than the width).
int wrappedLines(const juce::String& text, const juce::Font& font, float width);

}  // namespace gui
}  // namespace orv
