#pragma once

// The program's file dialogs, and the one interface through which every alert, OK/Cancel box
// and file chooser is shown: JUCE's own by default, answered by a test's stand-in when one is
// set.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

#include "orv/gui/DialogLocker.h"
#include "orv/util/Listener.h"
#include "orv/util/file/VirtualFile.pb.h"

namespace orv {
namespace gui {
namespace dialog {

// Which file chooser to run.
enum Chooser {
  OPEN_FILE,  // choose one existing file
  SAVE_FILE,  // choose a file to write, warning before an existing one is overwritten
  OPEN_FILES_AND_DIRECTORIES,  // choose any number of existing files and directories
};

// What a file chooser is asked.
struct FileRequest {
  Chooser chooser = OPEN_FILE;
  juce::String title;
  juce::File start;  // the non-existent file: the system's default place
  juce::String patterns;
};

// What an alert shows.
struct Alert {
  juce::MessageBoxIconType icon = juce::MessageBoxIconType::WarningIcon;
  juce::String title;
  juce::String message;
  juce::String button;  // the caption of its one button; empty: JUCE's own "OK"
};

// Every dialog is modal and runs on the message thread.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A warning with JUCE's own button.
  virtual void alert(const juce::String& title, const juce::String& message) = 0;
  // An alert with its own icon and button text. Answered like alert(title, message) unless
  // overridden.
  virtual void showAlert(const Alert& alert) { this->alert(alert.title, alert.message); }
  // An OK/Cancel box with its own icon and button texts; true for `ok`.
  virtual bool ask(juce::MessageBoxIconType icon, const juce::String& title,
                   const juce::String& message, const juce::String& ok,
                   const juce::String& cancel) = 0;
  // A question whose answer `lose` loses what the user made: true only for a click on `lose`;
  // `keep` answers Return, Escape and the window's close button as well. Answered like
  // !ask(icon, title, message, keep, lose) unless overridden.
  virtual bool confirmLoss(juce::MessageBoxIconType icon, const juce::String& title,
                           const juce::String& message, const juce::String& keep,
                           const juce::String& lose) {
    return !ask(icon, title, message, keep, lose);
  }
  // The chosen file; the non-existent file when the user cancelled.
  virtual juce::File chooseFile(const FileRequest& request) = 0;
  // The chosen files and directories (JUCE's native dialog unless replaced); none when the
  // user cancelled.
  virtual juce::Array<juce::File> chooseFiles(const FileRequest& request);
};

// The alert window of Dialogs::confirmLoss() as JUCE's dialogs show it: `keep` on the left,
// answering Return, Escape and the close button (result 0); `lose` beside it, answering only a
// click (result 1).
std::unique_ptr<juce::AlertWindow> makeLossQuestion(juce::MessageBoxIconType icon,
                                                    const juce::String& title,
                                                    const juce::String& message,
                                                    const juce::String& keep,
                                                    const juce::String& lose);

// Runs JUCE's file chooser box modally with the window manager's frame, owned by the window
// it comes from (see DialogOwner.h) and centred on it; whether a file was chosen.
bool runFileChooserBox(juce::FileChooserDialogBox& box);

// The dialogs in use: JUCE's unless setDialogs() gave others.
Dialogs& dialogs();

// Replaces the dialogs (not owned); null brings back JUCE's.
void setDialogs(Dialogs* replacement);

// The dialog for opening one audio file: shows nothing while another dialog holds the slot.
// A chosen file goes to the listener as a virtual file, and its folder is where the next
// dialog named "audio open" starts.
void openOneAudioFile(util::Listener<const util::file::VirtualFile&>* listener);

// The dialog `name` (a save dialog, normally) whose choice goes to the listener as a T made
// from the chosen file; its folder is remembered under `name`. `holder`: the locker of the
// dialog that opens this one, under whose slot it runs.
template <typename T>
void openVirtualFile(util::Listener<const T&>* listener, const std::string& name,
                     const juce::String& title, const juce::String& patterns, Chooser chooser,
                     const DialogLocker* holder = nullptr) {
  const DialogLocker locker(holder);
  if (!locker.holdsSlot())
    return;
  const juce::File file =
      dialogs().chooseFile({chooser, title, getDirectoryForDialog(name), patterns});
  if (file == juce::File())
    return;
  (*listener)(T(file));
  setDirectoryForDialog(name, file.getParentDirectory());
}

}  // namespace dialog
}  // namespace gui
}  // namespace orv
