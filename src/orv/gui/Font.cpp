/*
 * Builds a juce::Font from a description: style bits are combined into flags, and the typeface
 * comes from the name or else the type.
 */
#include "orv/gui/Font.h"

#include "orv/base/Text.h"

namespace orv {
namespace gui {

juce::Font getFont(const FontDesc& desc) {
  int flags = juce::Font::plain;
  if (desc.has_style()) {
    const auto& style = desc.style();
    if (style.bold())
      flags |= juce::Font::bold;
    if (style.italic())
      flags |= juce::Font::italic;
    if (style.underlined())
      flags |= juce::Font::underlined;
  }

  juce::String typeface;
  // A name that is present skips the switch, so `type` then has no effect.
  if (desc.has_name()) {
    typeface = toJuce(desc.name());
  } else {
    switch (desc.type()) {
      case FontDesc::SERIF: typeface = juce::Font::getDefaultSerifFontName(); break;
      case FontDesc::MONOSPACE: typeface = juce::Font::getDefaultMonospacedFontName(); break;
      case FontDesc::SANS_SERIF: typeface = juce::Font::getDefaultSansSerifFontName(); break;
    }
  }
  return juce::Font(typeface, desc.font_height(), flags);
}

}  // namespace gui
}  // namespace orv
