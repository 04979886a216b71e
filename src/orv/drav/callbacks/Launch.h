#pragma once

// Opening web pages and folders with the desktop's opener.

#include <juce_core/juce_core.h>

namespace orv {
namespace drav {
namespace callbacks {

// Opens `target`, a web address or a folder, with "xdg-open" (found on PATH), which gets it as
// its one argument: no shell reads it. True when the opener started and had not failed after a
// short wait, that is when it exited with status 0 or was still running. An empty target, or
// one that the opener would take for an option ("-..."), is refused.
bool openWithDesktop(const juce::String& target);

// Shows `file` in the file manager: its folder when it is a file, itself when a folder.
bool revealWithDesktop(const juce::File& file);

}  // namespace callbacks
}  // namespace drav
}  // namespace orv
