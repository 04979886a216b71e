#include "orv/gui/Dialog.h"

#include "orv/base/Trans.h"
#include "orv/util/file/VirtualFile.h"

namespace orv {
namespace gui {
namespace dialog {
namespace {

const Trans t_CHOOSE_AUDIO("Please choose an audio file", __FILE__, __LINE__);

class JuceDialogs : public Dialogs {
 public:
  void alert(const juce::String& title, const juce::String& message) override {
    showAlert({juce::MessageBoxIconType::WarningIcon, title, message, {}});
  }

  void showAlert(const Alert& alert) override {
    juce::AlertWindow::showMessageBox(alert.icon, alert.title, alert.message, alert.button);
  }

  bool okCancel(const juce::String& title, const juce::String& message) override {
    return juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, title,
                                              message);
  }

  bool ask(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
           const juce::String& ok, const juce::String& cancel) override {
    return juce::AlertWindow::showOkCancelBox(icon, title, message, ok, cancel);
  }

  juce::File chooseFile(const FileRequest& request) override {
    juce::FileChooser chooser(request.title, request.start, request.patterns);
    const bool chosen = request.chooser == SAVE_FILE ? chooser.browseForFileToSave(true)
                                                     : chooser.browseForFileToOpen();
    return chosen ? chooser.getResult() : juce::File();
  }
};

Dialogs* replaced = nullptr;

}  // namespace

juce::Array<juce::File> Dialogs::chooseFiles(const FileRequest& request) {
  juce::FileChooser chooser(request.title, request.start, request.patterns, true);
  if (!chooser.browseForMultipleFilesOrDirectories())
    return {};
  return chooser.getResults();
}

Dialogs& dialogs() {
  static JuceDialogs juceDialogs;
  return replaced ? *replaced : juceDialogs;
}

void setDialogs(Dialogs* replacement) { replaced = replacement; }

void openOneAudioFile(util::Listener<const util::file::VirtualFile&>* listener) {
  const DialogLocker locker;
  if (!locker.holdsSlot())
    return;
  const juce::File file =
      dialogs().chooseFile({OPEN_FILE, t_CHOOSE_AUDIO, getDirectoryForDialog("audio open"),
                            util::file::audioFilePatterns()});
  if (file == juce::File())
    return;
  (*listener)(util::file::toVirtualFile(file, true));
  setDirectoryForDialog("audio open", file.getParentDirectory());
}

}  // namespace dialog
}  // namespace gui
}  // namespace orv
