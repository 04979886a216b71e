#pragma once

// The window's icon in several sizes, for the window manager's _NET_WM_ICON: a dock or a
// switcher takes the size it shows instead of scaling up JUCE's one image.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace orv {
namespace gui {

// Replaces the _NET_WM_ICON of the peer's X window with `icons`, one after the other. Nothing
// without a peer, an X display or an icon; JUCE's setIcon is to have run first, for the
// window-manager hints that take one image only.
void writeWindowIcons(juce::ComponentPeer* peer, const std::vector<juce::Image>& icons);

}  // namespace gui
}  // namespace orv
