#pragma once

// A toggle button bound to a boolean field of a record.

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

#include "orv/app/LanguageListener.h"
#include "orv/data/AddressListener.h"
#include "orv/util/Disableable.h"
#include "orv/util/Subscription.h"

namespace orv {
namespace gui {

class SetterToggle : public app::LanguageListener,
                     public util::Disableable,
                     public data::AddressListener,
                     public juce::ToggleButton {
 public:
  // Named `name` (the name components are found by, never translated), with the translation
  // of `tooltip`.
  SetterToggle(const juce::String& name, const juce::String& tooltip, const data::Address& address);
  ~SetterToggle() override;

  // Keeps `caption` untranslated and shows its translation as the button's text.
  void setCaption(const juce::String& caption);
  // Keeps `text` untranslated and shows its translation.
  void setTooltip(const juce::String& text) override;

  // Shows the caption and the tooltip in the language now chosen.
  void languageChanged() override;

  // Shows the field's value without writing it back.
  void operator()(const data::Value& value) override;

 protected:
  // The user toggled the button: writes its state, undoably.
  void clicked() override;

 private:
  std::string caption_;
  std::string tooltip_;
  // Last: detaches the listener parts before the members above go.
  util::Subscription<data::AddressListener> subscription_{this};

  JUCE_DECLARE_NON_COPYABLE(SetterToggle)
};

}  // namespace gui
}  // namespace orv
