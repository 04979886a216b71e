/*
 * Lays the text out in a glyph arrangement and counts the distinct rounded baselines, so glyphs
 * sharing a line count once and empty text gives 0.
 */
#include "orv/gui/TextFit.h"

#include <set>

namespace orv {
namespace gui {

int wrappedLines(const juce::String& text, const juce::Font& font, float width) {
  juce::GlyphArrangement glyphs;
  glyphs.addJustifiedText(font, text, 0.0f, 0.0f, width, juce::Justification::left);
  std::set<int> baselines;
  for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    baselines.insert(juce::roundToInt(glyphs.getGlyph(i).getBaselineY()));
  return static_cast<int>(baselines.size());
}

}  // namespace gui
}  // namespace orv
