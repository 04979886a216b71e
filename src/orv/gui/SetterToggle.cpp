/*
 * Mirrors a boolean field in a toggle button: clicked() stores the user's choice, and operator()
 * shows what the field delivers. Caption and tooltip stay untranslated for languageChanged().
 */
#include "orv/gui/SetterToggle.h"

#include "orv/gui/Translated.h"

namespace orv {
namespace gui {

SetterToggle::SetterToggle(const juce::String& name, const juce::String& tooltip,
                           const data::Address& address)
    : data::AddressListener(address), juce::ToggleButton() {
  setName(name);
  setClickingTogglesState(true);
  setTooltip(tooltip);
}

SetterToggle::~SetterToggle() = default;

void SetterToggle::setCaption(const juce::String& caption) {
  caption_ = caption.toStdString();
  setButtonText(translated(caption_));
}

void SetterToggle::setTooltip(const juce::String& text) {
  tooltip_ = text.toStdString();
  juce::ToggleButton::setTooltip(translated(tooltip_));
}

void SetterToggle::languageChanged() {
  setButtonText(translated(caption_));
  juce::ToggleButton::setTooltip(translated(tooltip_));
}

// JUCE has already flipped the state when it calls this, so the new state is stored.
void SetterToggle::clicked() { setValue(data::Value(getToggleState()), data::UNDOABLE); }

void SetterToggle::operator()(const data::Value& value) {
  // Without a notification clicked() does not run, which would store the value again.
  setToggleState(value->bool_f(), juce::dontSendNotification);
}

}  // namespace gui
}  // namespace orv
