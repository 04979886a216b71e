#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv {
namespace gui {

// The component named `name` in the tree under `root` (root included); the last match in
// depth-first order when there are several, each further match logged as an error. Null
// when nothing has the name.
juce::Component* findComponent(juce::Component* root, const juce::String& name);

}  // namespace gui
}  // namespace orv
