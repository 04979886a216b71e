#pragma once

// What a test that starts the real program puts into the program's home first: program-wide
// settings with the update check off, so that no start looks up the maker's host (tests have
// only the loopback network).

#include <juce_core/juce_core.h>

namespace orv {
namespace test {

// Turns the update check off in the settings under `config`, the folder the program keeps its
// settings in (~/.config, or XDG_CONFIG_HOME), unless program-wide settings are there already
// (a test that writes its own writes the check off too). False when they can't be written.
inline bool turnOffUpdateCheck(const juce::File& config) {
  const juce::File settings = config.getChildFile("Fenmorrow/Dravonel/global/orv.drav.GuiSettings");
  if (settings.existsAsFile())
    return true;
  return settings.getParentDirectory().createDirectory() &&
         settings.replaceWithText("auto_check_for_updates: false\n");
}

}  // namespace test
}  // namespace orv
