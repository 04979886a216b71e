#pragma once

// The title of a top-level window on X11, whatever characters it holds.

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv {
namespace gui {

// Writes `title` into the peer's window as UTF-8: its WM_NAME and WM_ICON_NAME, which JUCE
// converts through the C library's locale (in the default "C" locale every character beyond
// Latin-1 is dropped), and _NET_WM_NAME and _NET_WM_ICON_NAME, which window managers read first.
// Nothing without a peer or an X display. Message thread.
void writeWindowTitle(juce::ComponentPeer* peer, const juce::String& title);

}  // namespace gui
}  // namespace orv
