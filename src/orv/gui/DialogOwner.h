#pragma once

// Dialogs that belong to a window. A window manager keeps a dialog above the window it is
// transient for and frames it as a dialog; JUCE makes every window a stand-alone one, which a
// click on the main window buries under it while the dialog holds the program modal. Every
// dialog and alert of the program is made transient for the window it comes from, and is given
// the window manager's frame (JUCE's native title bar).

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orv {
namespace gui {

// The window a new dialog belongs to: the top-level window of the topmost modal component
// other than `dialog` (a dialog opened from a dialog), else the program's main window (the
// first persistent window on the desktop); null when there is none.
juce::Component* dialogOwner(const juce::Component& dialog);

// Makes `window`, a top-level window on the desktop, a dialog of dialogOwner(window). Call it
// once the window has the peer it is shown with (after any change of its title bar), best
// before it is shown. Nothing for a persistent window, a temporary one (menus, tooltips,
// pop-ups) or one that is transient already. Message thread.
void ownDialog(juce::Component& window);

// While one exists, a top-level window that takes the keyboard focus and belongs to no window
// yet is made a dialog as ownDialog() does: the windows JUCE opens by itself (the file
// chooser's "New Folder" box). Message thread.
class DialogOwner : private juce::FocusChangeListener {
 public:
  DialogOwner();
  ~DialogOwner() override;

 private:
  void globalFocusChanged(juce::Component* focused) override;
};

// Creates the dialog window of `options` with the window manager's frame (the options are set
// to the native title bar), owned as ownDialog() does, and not yet shown.
std::unique_ptr<juce::DialogWindow> createDialog(juce::DialogWindow::LaunchOptions& options);

// Runs createDialog(options) modally, as the modal window that is up (setModal), until it is
// closed; its result.
int runDialog(juce::DialogWindow::LaunchOptions& options);

}  // namespace gui
}  // namespace orv
