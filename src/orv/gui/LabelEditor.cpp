#include "orv/gui/LabelEditor.h"

namespace orv {
namespace gui {
namespace {

// JUCE asks an editor's key listeners before the editor itself.
class EndingKeys : public juce::KeyListener {
 public:
  bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override {
    const bool keep = key == juce::KeyPress::returnKey;
    if (!keep && key != juce::KeyPress::escapeKey)
      return false;
    auto* label = origin ? dynamic_cast<juce::Label*>(origin->getParentComponent()) : nullptr;
    if (!label || label->getCurrentTextEditor() != origin)
      return false;
    // Deletes the editor: nothing of it is used after this.
    label->hideEditor(!keep);
    return true;
  }
};

EndingKeys& endingKeys() {
  static EndingKeys keys;
  return keys;
}

}  // namespace

void endEditingAtOnce(juce::TextEditor* editor) {
  if (editor)
    editor->addKeyListener(&endingKeys());
}

void endEditingAtOnce(juce::Label* label) {
  if (label)
    label->onEditorShow = [label] { endEditingAtOnce(label->getCurrentTextEditor()); };
}

}  // namespace gui
}  // namespace orv
