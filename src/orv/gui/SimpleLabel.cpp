/*
 * Sets up a label that shows its name when it is given no text.
 */
#include "orv/gui/SimpleLabel.h"

namespace orv {
namespace gui {

SimpleLabel::SimpleLabel(const juce::String& name, const juce::String& text)
    : juce::Label(name, text.isEmpty() ? name : text) {
  setFont(juce::Font(12.0f, juce::Font::bold));
  setJustificationType(juce::Justification::centredRight);
  // Neither a single nor a double click opens an editor; TableLabel turns single clicks back on.
  setEditable(false, false, false);
  setColour(juce::Label::textWhenEditingColourId, juce::Colours::black);
  setColour(juce::Label::backgroundWhenEditingColourId, juce::Colours::transparentBlack);
}

void SimpleLabel::setTextIfChanged(const juce::String& text, juce::NotificationType notification) {
  if (text != getText(true))
    setText(text, notification);
}

}  // namespace gui
}  // namespace orv
