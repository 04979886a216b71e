#pragma once

// A caption beside a one-line text editor.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "orv/gui/Panel.h"

namespace orv {
namespace gui {

class SimpleLabel;

class CaptionText : public Panel, public juce::TextEditor::Listener {
 public:
  // The caption shows `caption`, or `name` when that is empty, and is shown (at `captionSize`
  // pixels) only when `useCaption` is set; the tooltip is `tooltip`, or the caption text when
  // that is empty. The caption and the editor are named name + ".caption" and name + ".editor".
  CaptionText(const juce::String& name, const juce::String& tooltip, const juce::String& caption,
              bool useCaption, int captionSize);
  ~CaptionText() override;

  // The panel's tooltip, and the editor's and the caption's.
  void setTooltip(const juce::String& text) override;

  void textEditorTextChanged(juce::TextEditor&) override {}
  void textEditorReturnKeyPressed(juce::TextEditor&) override {}
  void textEditorEscapeKeyPressed(juce::TextEditor&) override {}
  void textEditorFocusLost(juce::TextEditor&) override {}

  SimpleLabel* caption() const { return caption_.get(); }
  juce::TextEditor* editor() const { return editor_.get(); }

 private:
  std::unique_ptr<SimpleLabel> caption_;
  std::unique_ptr<juce::TextEditor> editor_;

  JUCE_DECLARE_NON_COPYABLE(CaptionText)
};

}  // namespace gui
}  // namespace orv
