#pragma once

// One dialog at a time. A DialogLocker lives for as long as its owner shows a file dialog or a
// modal window: the first locker takes the dialog slot and disables the program, through the
// disable broadcaster, until the last locker that got in ends. A locker asked for by the
// holder of the slot (passed as its holder) runs under that slot; any other locker asked for
// while the slot is held is refused: it broadcasts nothing and its owner shows nothing.

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

#include "orv/util/Broadcaster.h"
#include "orv/util/Enable.h"

namespace orv {
namespace gui {

class DialogLocker {
 public:
  // `holder`: the locker of the dialog that asks for this one, or null.
  explicit DialogLocker(const DialogLocker* holder = nullptr);
  DialogLocker(const DialogLocker&) = delete;
  DialogLocker& operator=(const DialogLocker&) = delete;
  ~DialogLocker();

  // Whether the owner may show its dialog: this locker holds the slot, or runs under it.
  bool holdsSlot() const { return granted_; }

  // Carries DISABLE when the first locker takes the slot, ENABLE when the last one that got
  // in ends. Lives until the program exits.
  static util::Broadcaster<util::Enable>* getDisableBroadcaster();

  // Whether any locker holds the slot.
  static bool isSlotHeld();

 private:
  bool granted_ = false;
  // The slot's holder, as opposed to a locker that runs under it.
  bool owner_ = false;
};

// The modal window that is up: set by the code that opens it under a held slot, cleared by
// that code or by the end of the locker holding the slot. The window is owned by whoever
// opened it; nothing here deletes it.
void setModal(juce::Component* component);
juce::Component* getModal();

// Ends the modal state of the modal window that is up, if any, and forgets it. Deletes
// nothing and does not wait. Also run at shutdown, once a locker has existed.
void endModal();

// The directory in which the user last chose a file in the dialog of that name; the
// non-existent file when there is none.
juce::File getDirectoryForDialog(const std::string& name);

// Remembers `directory` as the dialog's, in the program-wide DialogFiles record.
void setDirectoryForDialog(const std::string& name, const juce::File& directory);

}  // namespace gui
}  // namespace orv
