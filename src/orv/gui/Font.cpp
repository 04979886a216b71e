#include "orv/gui/Font.h"

#include <future>

#include "orv/base/Text.h"

namespace orv {
namespace gui {

namespace {

// Valid from the start of a scan to its finish. An async future waits for its thread when it
// goes, so a program that ends before the finish does not leave the scan running.
std::future<void>& fontScan() {
  static std::future<void> scan;
  return scan;
}

}  // namespace

void startFontScan() {
  static bool started = false;
  if (started)
    return;
  started = true;
  // The list of typeface names is JUCE's list of the system's font files, made on first use.
  fontScan() = std::async(std::launch::async, [] { juce::Font::findAllTypefaceNames(); });
}

void finishFontScan() {
  if (fontScan().valid())
    fontScan().get();
}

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
