#pragma once

#include <juce_core/juce_core.h>

namespace orv {
namespace app {

// The maker's directory in the user's application data: ~/.config/Fenmorrow here.
juce::File getCompanyDirectory();

// The program's directory inside the maker's: ~/.config/Fenmorrow/Dravonel.
juce::File getAppDirectory();

// The child `name` of the program's directory; nothing is created.
juce::File getAppFile(const juce::String& name);

}  // namespace app
}  // namespace orv
