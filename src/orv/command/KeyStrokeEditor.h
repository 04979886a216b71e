#pragma once

// The keyboard variant of the mapping editor: keys are key-press descriptions, captured from
// the key presses that reach the waiting window. Its default map is the built-in key map.

#include "orv/command/Editor.h"

namespace orv {
namespace command {

class KeyStrokeEditor : public Editor, public juce::KeyListener {
 public:
  KeyStrokeEditor(juce::ApplicationCommandManager* commandManager, CommandMap* commandMap)
      : Editor(commandManager, commandMap) {}

  juce::String name() const override;
  bool isValid(const CommandMap::Key& key) const override;
  // JUCE's description with the platform's modifier symbols.
  juce::String getDescription(const CommandMap::Key& key) const override;
  juce::String getWindowTitle() const override;

  // Every key press in the waiting window is the captured key.
  bool keyPressed(const juce::KeyPress& keyPress, juce::Component* component) override;
  using juce::Component::keyPressed;

 protected:
  std::unique_ptr<juce::AlertWindow> newWindow() override;
  CommandMapProto getDefaultMap() const override;
};

}  // namespace command
}  // namespace orv
