#pragma once

// Opening web pages and folders with the desktop's opener.

#include <juce_core/juce_core.h>

#include <functional>

namespace orv {
namespace drav {
namespace callbacks {

// What came of a start of the opener, told on the message thread: true when it started and had
// not failed after a short wait, that is when it exited with status 0 or was still running.
using Opened = std::function<void(bool opened)>;

// Opens `target`, a web address or a folder, with "xdg-open" (found on PATH), which gets it as
// its one argument: no shell reads it. Returns at once: a thread of its own starts the opener
// and waits for its early failure, and `opened`, when given, then hears the outcome on the
// message thread. An empty target, or one that the opener would take for an option ("-..."),
// is refused: the result is false, and `opened` hears false as well.
bool openWithDesktop(const juce::String& target, Opened opened = {});

// Shows `file` in the file manager: its folder when it is a file, itself when a folder.
bool revealWithDesktop(const juce::File& file);

}  // namespace callbacks
}  // namespace drav
}  // namespace orv
