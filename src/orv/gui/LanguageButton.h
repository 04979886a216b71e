#pragma once

// The drawable button of the layouts, whose tooltip follows the user's language.

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

#include "orv/app/LanguageListener.h"
#include "orv/gui/proto/Button.pb.h"
#include "orv/util/Disableable.h"

namespace orv {
namespace gui {

class LanguageButton : public juce::DrawableButton,
                       public util::Disableable,
                       public app::LanguageListener {
 public:
  // A button with an edge indent of 3 whose tooltip is the translation of `tooltip`.
  LanguageButton(const juce::String& name, const juce::String& tooltip,
                 juce::DrawableButton::ButtonStyle style);

  // Keeps `text` untranslated and shows its translation. From now on the button no longer
  // makes its tooltip from the command it triggers.
  void setTooltip(const juce::String& text) override;

  // Shows the translation of the kept tooltip in the language now chosen.
  void languageChanged() override;

 private:
  std::string tooltip_;
};

// The JUCE style of a layout record's button style, matched by name: JUCE's numbering no
// longer follows the record's.
juce::DrawableButton::ButtonStyle toButtonStyle(ButtonProto::Style style);

}  // namespace gui
}  // namespace orv
