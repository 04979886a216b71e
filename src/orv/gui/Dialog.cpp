/*
 * Shows the program's modal alerts, questions and file choosers behind one replaceable interface.
 * Callers go through dialogs(), which gives the replacement if one is set and the JUCE
 * implementation otherwise. File requests use the platform's chooser where there is one; elsewhere
 * they run JUCE's browser in a box that is given an owner window. The calls block until the user
 * answers, and a cancelled choice comes back as an empty file or an empty array.
 */
#include "orv/gui/Dialog.h"

#include "orv/base/Trans.h"
#include "orv/gui/DialogOwner.h"
#include "orv/util/file/VirtualFile.h"

namespace orv {
namespace gui {
namespace dialog {
namespace {

const Trans t_CHOOSE_AUDIO("Please choose an audio file", __FILE__, __LINE__);

// JUCE's own file chooser, as juce::FileChooser builds it where the desktop has no chooser of
// its own (zenity, kdialog: those attach themselves to the active window), but owned by the
// window it comes from. The chosen files; none when the user cancelled.
juce::Array<juce::File> runJuceChooser(const FileRequest& request, int flags) {
  const bool files = (flags & juce::FileBrowserComponent::canSelectFiles) != 0;
  const bool directories = (flags & juce::FileBrowserComponent::canSelectDirectories) != 0;
  // The browser refers to the filter and the box to the browser, so they are declared in this
  // order and destroyed in reverse.
  juce::WildcardFileFilter filter(files ? request.patterns : juce::String(),
                                  directories ? "*" : juce::String(), {});
  juce::FileBrowserComponent browser(flags, request.start, &filter, nullptr);
  juce::FileChooserDialogBox box(request.title, {}, browser,
                                 (flags & juce::FileBrowserComponent::warnAboutOverwriting) != 0,
                                 browser.findColour(juce::AlertWindow::backgroundColourId));
  juce::Array<juce::File> chosen;
  // The selection is read only after the box was confirmed; a cancelled box may still have files
  // selected, and these are dropped.
  if (runFileChooserBox(box)) {
    for (int i = 0; i < browser.getNumSelectedFiles(); ++i)
      chosen.add(browser.getSelectedFile(i));
  }
  return chosen;
}

class JuceDialogs : public Dialogs {
 public:
  void alert(const juce::String& title, const juce::String& message) override {
    showAlert({juce::MessageBoxIconType::WarningIcon, title, message, {}});
  }

  void showAlert(const Alert& alert) override {
    juce::AlertWindow::showMessageBox(alert.icon, alert.title, alert.message, alert.button);
  }

  bool ask(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
           const juce::String& ok, const juce::String& cancel) override {
    return juce::AlertWindow::showOkCancelBox(icon, title, message, ok, cancel);
  }

  bool confirmLoss(juce::MessageBoxIconType icon, const juce::String& title,
                   const juce::String& message, const juce::String& keep,
                   const juce::String& lose) override {
    const auto box = makeLossQuestion(icon, title, message, keep, lose);
    // Only the losing button returns 1. Return, Escape and the close button all give 0, so false
    // means keep.
    return box->runModalLoop() == 1;
  }

  juce::File chooseFile(const FileRequest& request) override {
    if (!juce::FileChooser::isPlatformDialogAvailable()) {
      // Saving asks before it overwrites, as the platform chooser below does through its true
      // argument.
      const int flags =
          juce::FileBrowserComponent::canSelectFiles |
          (request.chooser == SAVE_FILE ? juce::FileBrowserComponent::saveMode |
                                              juce::FileBrowserComponent::warnAboutOverwriting
                                        : juce::FileBrowserComponent::openMode);
      const juce::Array<juce::File> chosen = runJuceChooser(request, flags);
      // Without multiple selection at most one file is expected, and the first is taken; an empty
      // File stands for cancelled.
      return chosen.isEmpty() ? juce::File() : chosen[0];
    }
    juce::FileChooser chooser(request.title, request.start, request.patterns);
    const bool chosen = request.chooser == SAVE_FILE ? chooser.browseForFileToSave(true)
                                                     : chooser.browseForFileToOpen();
    return chosen ? chooser.getResult() : juce::File();
  }
};

// Not owned: whoever sets it keeps it alive for as long as it is set.
Dialogs* replaced = nullptr;

}  // namespace

std::unique_ptr<juce::AlertWindow> makeLossQuestion(juce::MessageBoxIconType icon,
                                                    const juce::String& title,
                                                    const juce::String& message,
                                                    const juce::String& keep,
                                                    const juce::String& lose) {
  // JUCE's OK/Cancel box gives Escape and the close button to its second button: here they
  // keep, and the button that loses has no key at all.
  auto box = std::make_unique<juce::AlertWindow>(title, message, icon);
  // Result 0 is also what JUCE's alert window gives for Escape, so this button and a dismissed box
  // can't be told apart, and needn't be.
  box->addButton(keep, 0, juce::KeyPress(juce::KeyPress::returnKey));
  box->addButton(lose, 1);
  ownDialog(*box);
  return box;
}

// Runs the box modally and returns whether it was confirmed. The box stays the caller's, which can
// still read the browser's selection afterwards.
bool runFileChooserBox(juce::FileChooserDialogBox& box) {
  box.setUsingNativeTitleBar(true);
  box.setResizable(true, false);
  ownDialog(box);
  box.centreWithDefaultSize(dialogOwner(box));
  const bool chosen = box.runModalLoop() != 0;
  // The box outlives its modal loop, so it is hidden here and doesn't stay on screen until the
  // caller destroys it.
  box.setVisible(false);
  return chosen;
}

// A default for every implementation of the interface: files and directories may be picked
// together, several at a time.
juce::Array<juce::File> Dialogs::chooseFiles(const FileRequest& request) {
  if (!juce::FileChooser::isPlatformDialogAvailable())
    return runJuceChooser(request, juce::FileBrowserComponent::openMode |
                                       juce::FileBrowserComponent::canSelectFiles |
                                       juce::FileBrowserComponent::canSelectDirectories |
                                       juce::FileBrowserComponent::canSelectMultipleItems);
  juce::FileChooser chooser(request.title, request.start, request.patterns, true);
  if (!chooser.browseForMultipleFilesOrDirectories())
    return {};
  return chooser.getResults();
}

// The JUCE dialogs are created on first use and kept. The replacement is looked up on each call,
// so a reference held from before setDialogs still leads to the earlier one.
Dialogs& dialogs() {
  static JuceDialogs juceDialogs;
  return replaced ? *replaced : juceDialogs;
}

// Null brings the JUCE dialogs back.
void setDialogs(Dialogs* replacement) { replaced = replacement; }

void openOneAudioFile(util::Listener<const util::file::VirtualFile&>* listener) {
  // Held until the return, so the slot stays taken while the listener runs as well. Without the
  // slot the request is dropped, not queued.
  const DialogLocker locker;
  if (!locker.holdsSlot())
    return;
  const juce::File file =
      dialogs().chooseFile({OPEN_FILE, t_CHOOSE_AUDIO, getDirectoryForDialog("audio open"),
                            util::file::audioFilePatterns()});
  // A cancelled choice neither calls the listener nor changes the remembered directory.
  if (file == juce::File())
    return;
  (*listener)(util::file::toVirtualFile(file, true));
  // The next dialog under the same "audio open" key starts from this directory.
  setDirectoryForDialog("audio open", file.getParentDirectory());
}

}  // namespace dialog
}  // namespace gui
}  // namespace orv
