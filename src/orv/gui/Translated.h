#pragma once

// The translation of a text that a control keeps untranslated and shows again at every language
// change. The empty text stays empty (it has no entry in the translation tables).

#include <juce_core/juce_core.h>

#include <string>

#include "orv/base/Trans.h"

namespace orv {
namespace gui {

inline juce::String translated(const std::string& text) {
  return text.empty() ? juce::String() : juce::String(Trans(text));
}

inline juce::String translated(const juce::String& text) {
  return text.isEmpty() ? text : juce::String(Trans(text.toStdString()));
}

}  // namespace gui
}  // namespace orv
