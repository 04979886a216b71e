#pragma once

// A document window that comes back where the user left it. Its place, size and full-screen
// state live in the program-wide WindowPosition record as JUCE's window-state string: each move
// or resize is stored once it has rested (a delayed GUI write), and each delivery of the record
// that this window did not write itself restores it, clamped so that the window stays usable
// and reachable on the screen.
//
// Threads: moves, resizes and restores run on the message thread; deliveries arrive on the
// record thread and are posted to the message thread; the delayed write runs on the GUI-write
// thread. The cached record is shared by all three under its own lock, which is never held while
// another lock is taken.

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <string>

#include "orv/data/DataListener.h"
#include "orv/gui/GuiWriteable.h"
#include "orv/gui/WindowPlacement.h"
#include "orv/gui/WindowPosition.pb.h"
#include "orv/util/Subscription.h"

namespace orv {
namespace gui {

class PersistentWindow : public juce::DocumentWindow,
                         public data::DataListener<WindowPosition>,
                         public GuiWriteable {
 public:
  static constexpr int MINIMUM_WIDTH = 825;
  static constexpr int MINIMUM_HEIGHT = 550;
  static constexpr int INITIAL_WIDTH = 900;
  static constexpr int INITIAL_HEIGHT = 650;
  // The top edge stays at least this far below the top of the screen.
  static constexpr int TOP_MARGIN = 40;
  // At least this much of the window stays on the screen at the left, the right and the
  // bottom.
  static constexpr int LEFT_MARGIN = 50;

  // Resizable through its frame, limited to the monitor's work area, 900 x 650 and centred in
  // it; listens to the program-wide WindowPosition record, which it binds to at the first file
  // broadcast or through initialiseLate().
  PersistentWindow(const juce::String& name, const juce::Colour& background, int titleBarButtons,
                   bool addToDesktop);
  ~PersistentWindow() override;

  // Restores a window-state string (an empty one keeps the window's place), every stored
  // number bounded first (see parseWindowState), and places the result on the monitor that
  // shows most of it (the nearest one when none does): at least the minimum size, at most the
  // monitor's work area, its top below the margin, and at least LEFT_MARGIN pixels of it on the
  // monitor at the left, the right and the bottom, so that its title bar can be reached (see
  // placeOnMonitor). A full-screen state ("fs ") is maximised by the window manager when one
  // runs, JUCE's full screen otherwise, and keeps the placed bounds for when it ends. Message
  // thread.
  void setWindowState(const juce::String& state);

  // JUCE's window-state string, "fs " and the bounds from before while the window manager shows
  // the window maximised.
  juce::String getState();

  // Takes the window's state into the cached record and asks for a delayed write; nothing while
  // the window is not showing, it or a parent is disabled, or a dialog has the program
  // disabled. Message thread.
  void writeData();

  void resized() override;
  void moved() override;
  // The title, written to the window whole (see WindowTitle.h), now and whenever a peer is
  // made for it.
  void setName(const juce::String& name) override;
  // Also called once a new peer exists.
  void parentHierarchyChanged() override;
  // Asks the running application to quit, which it refuses while a dialog is up.
  void closeButtonPressed() override;

  // A delivery of the record: a state other than the one this window last wrote is cached and
  // restored on the message thread; the delivery of its own write changes nothing, so that a
  // window moved on since is not pulled back.
  void operator()(const WindowPosition& position) override;

 protected:
  // Stores the cached record, not undoably. On the GUI-write thread, under the write lock.
  void doWriteGui() override;

 private:
  // The area all monitors span; empty without a display.
  static juce::Rectangle<int> desktopArea();

  // Recomputes the screen limit from the peer's frame and the monitor, and the resize limits
  // from it.
  void updateScreenLimit();
  // The window manager's frame around the window, once it has told it.
  std::optional<juce::BorderSize<int>> knownFrame() const;
  juce::BorderSize<int> frame() const;
  // `bounds` (of the client area, inside `frame`) clamped as setWindowState() does.
  juce::Rectangle<int> onScreen(juce::Rectangle<int> bounds,
                                const juce::BorderSize<int>& frame) const;
  // After a move or a resize: reads the window manager's maximised state, keeps the bounds
  // while the window is neither maximised nor full screen, and gives them back to the window
  // when it is restored from maximised.
  void trackState();

  // Whether the window manager shows the window maximised, as last seen, or was asked to and
  // has not shown it yet (awaitingMaximise_).
  bool maximised_ = false;
  bool awaitingMaximise_ = false;
  // The bounds the window had when last not maximised nor full screen, and those it had before
  // its size last changed.
  juce::Rectangle<int> normalBounds_;
  juce::Rectangle<int> earlierNormalBounds_;

  // The work area of the window's monitor less the window's frame.
  juce::Rectangle<int> screenLimit_;
  // Made on the message thread; copied by deliveries into the restores they post.
  const juce::Component::SafePointer<PersistentWindow> self_{this};

  // Guards the two fields below.
  juce::CriticalSection positionLock_;
  WindowPosition position_;
  // The state the last write stored; none before the first.
  std::optional<std::string> written_;
  // Last: deliveries come from the record thread.
  util::Subscription<data::DataListener<WindowPosition>> subscription_{this};
};

}  // namespace gui
}  // namespace orv
