#pragma once

// A captioned one-line text editor bound to a string field of a record.

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

#include "orv/app/LanguageListener.h"
#include "orv/data/AddressListener.h"
#include "orv/gui/CaptionText.h"
#include "orv/util/Subscription.h"

namespace orv {
namespace gui {

class SetterText : public CaptionText, public data::AddressListener, public app::LanguageListener {
 public:
  // The caption, shown only when not empty, is `captionSize` pixels wide.
  SetterText(const juce::String& name, const juce::String& tooltip, const juce::String& caption,
             int captionSize, const data::Address& address);
  ~SetterText() override;

  // Shows the field's string unless the editor already holds it, which keeps its caret; a value
  // without a string is ignored.
  void operator()(const data::Value& value) override;

  // Every edit stores the editor's whole text, undoably.
  void textEditorTextChanged(juce::TextEditor& editor) override;

  // Keeps `text` untranslated and shows its translation.
  void setTooltip(const juce::String& text) override;
  // Shows the caption and the tooltip in the language now chosen.
  void languageChanged() override;

 private:
  // The editor is named by the caption, or by the tooltip when there is none.
  void nameEditor();
  const std::string caption_;
  std::string tooltip_;
  // Last: detaches the listener parts before the members above go.
  util::Subscription<data::AddressListener> subscription_{this};

  JUCE_DECLARE_NON_COPYABLE(SetterText)
};

}  // namespace gui
}  // namespace orv
