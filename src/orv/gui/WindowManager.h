#pragma once

// What the X window manager reads from the program's windows and what it is asked to do with
// them, on JUCE's own X connection. JUCE tells a window manager neither which window a dialog
// belongs to nor whether a window is maximised: these do. Without an X display (or a peer)
// each does nothing and answers false. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv {
namespace gui {
namespace window_manager {

// Whether a window manager runs on the display (one that follows EWMH names itself on the
// root window).
bool isRunning();

// Marks `dialog` as a modal dialog transient for `owner` (WM_TRANSIENT_FOR and the dialog
// window type), so that a window manager keeps it above its owner. Before the dialog is shown,
// it is also marked modal.
void setTransientFor(juce::ComponentPeer* dialog, juce::ComponentPeer* owner);

// The window WM_TRANSIENT_FOR names; 0 when none.
unsigned long getTransientFor(juce::ComponentPeer* peer);

// Whether the window manager shows the window maximised both ways.
bool isMaximised(juce::ComponentPeer* peer);

// Asks the window manager to maximise the window: through a request, and through the window's
// own state as well while no window manager has taken it on yet (it reads that state then).
void maximise(juce::ComponentPeer* peer);

}  // namespace window_manager
}  // namespace gui
}  // namespace orv
