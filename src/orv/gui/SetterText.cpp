/*
 * Ties a text editor to a string field: typing goes out through textEditorTextChanged(), and
 * delivered values come in through operator(). The caption and tooltip are kept untranslated, so
 * languageChanged() can translate them afresh instead of translating a translation.
 */
#include "orv/gui/SetterText.h"

#include "orv/base/Text.h"
#include "orv/gui/AccessibleName.h"
#include "orv/gui/SimpleLabel.h"
#include "orv/gui/Translated.h"

namespace orv {
namespace gui {

SetterText::SetterText(const juce::String& name, const juce::String& tooltip,
                       const juce::String& caption, int captionSize, const data::Address& address)
    : CaptionText(name, juce::String(), translated(caption.toStdString()), caption.isNotEmpty(),
                  captionSize),
      data::AddressListener(address),
      caption_(caption.toStdString()) {
  // Needs caption_ already set, because it also names the editor.
  setTooltip(tooltip);
}

SetterText::~SetterText() = default;

void SetterText::operator()(const data::Value& value) {
  if (!value->has_string_f())
    return;
  const juce::String text = toJuce(value->string_f());
  if (editor()->getText() != text) {
    // False sends no change message, so a delivered text is not stored again as an undoable edit.
    editor()->setText(text, false);
    repaint();
  }
}

void SetterText::textEditorTextChanged(juce::TextEditor& editor) {
  setValue(data::Value(editor.getText().toStdString()), data::UNDOABLE);
}

void SetterText::setTooltip(const juce::String& text) {
  tooltip_ = text.toStdString();
  CaptionText::setTooltip(translated(tooltip_));
  nameEditor();
}

void SetterText::languageChanged() {
  // Without a caption the label's text is left as it was.
  if (!caption_.empty())
    caption()->setText(translated(caption_), juce::dontSendNotification);
  CaptionText::setTooltip(translated(tooltip_));
  nameEditor();
}

void SetterText::nameEditor() {
  editor()->setTitle(caption_.empty() ? tooltipTitle(translated(tooltip_)) : translated(caption_));
}

}  // namespace gui
}  // namespace orv
