/*
 * Takes a key press from the waiting window, turns it into text and passes that text to setKey();
 * the same text is parsed back into a juce::KeyPress whenever a key has to be checked or shown.
 */
#include "orv/command/KeyStrokeEditor.h"

#include "orv/base/Text.h"
#include "orv/base/Trans.h"

namespace orv {
namespace command {
namespace {

const Trans t_KEY("Key", __FILE__, __LINE__);
const Trans t_PRESS_A_KEY("Please press a key combination now...", __FILE__, __LINE__);

juce::KeyPress keyPressOf(const CommandMap::Key& key) {
  return juce::KeyPress::createFromDescription(toJuce(key));
}

}  // namespace

juce::String KeyStrokeEditor::name() const { return t_KEY; }

bool KeyStrokeEditor::isValid(const CommandMap::Key& key) const {
  return keyPressOf(key).isValid();
}

juce::String KeyStrokeEditor::getDescription(const CommandMap::Key& key) const {
  return keyPressOf(key).getTextDescriptionWithIcons();
}

juce::String KeyStrokeEditor::getWindowTitle() const { return t_PRESS_A_KEY; }

bool KeyStrokeEditor::keyPressed(const juce::KeyPress& keyPress, juce::Component*) {
  // The plain description, not the one with icons: createFromDescription() has to read this text
  // back.
  setKey(keyPress.getTextDescription().toStdString());
  // True marks the press as used, so JUCE offers it to no further handler.
  return true;
}

std::unique_ptr<juce::AlertWindow> KeyStrokeEditor::newWindow() {
  auto window = Editor::newWindow();
  window->addKeyListener(this);
  return window;
}

CommandMapProto KeyStrokeEditor::getDefaultMap() const { return builtInKeyMap(); }

}  // namespace command
}  // namespace orv
