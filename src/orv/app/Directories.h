#pragma once

#include <juce_core/juce_core.h>

namespace orv {
namespace app {

// The user's configuration directory: $XDG_CONFIG_HOME when that is an absolute path, else
// ~/.config.
juce::File getConfigDirectory();

// The maker's directory in the user's configuration directory: ~/.config/Fenmorrow.
juce::File getCompanyDirectory();

// The program's directory inside the maker's: ~/.config/Fenmorrow/Dravonel.
juce::File getAppDirectory();

// What copyEarlierSettings() did.
struct SettingsCopy {
  enum Outcome { NOTHING, COPIED, FAILED };
  Outcome outcome = NOTHING;
  juce::File from, to;
};

// Earlier versions kept the settings in ~/.config/Fenmorrow/Dravonel whatever XDG_CONFIG_HOME
// said. When the program's directory under $XDG_CONFIG_HOME does not exist yet and that one
// does, it is copied there (the original stays), so that the first start that follows the
// variable finds the user's settings. Before logging starts: the caller logs the outcome.
SettingsCopy copyEarlierSettings();

// The child `name` of the program's directory; nothing is created.
juce::File getAppFile(const juce::String& name);

}  // namespace app
}  // namespace orv
