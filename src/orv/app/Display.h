#pragma once

// The X display the program's windows go on: whether it can be opened at all, and what
// happens when it goes away under the running program (a logout, an X server that ends).

#include <juce_core/juce_core.h>

#include <functional>

namespace orv {
namespace app {

// The display JUCE opens: $DISPLAY, or ":0.0" when that is unset or empty.
juce::String displayName();

// Whether that display can be opened now (a server is there and lets this process in).
bool canOpenDisplay();

// Once JUCE's display is open: when it goes away, Xlib no longer ends the process from inside
// the X call that found it gone. `lost` runs once, on the message thread, and the program is
// expected to quit through it; X calls made meanwhile fail without waiting. Message thread.
void watchDisplay(std::function<void()> lost);

}  // namespace app
}  // namespace orv
