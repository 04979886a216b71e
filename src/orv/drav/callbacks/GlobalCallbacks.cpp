/*
 * Runs the commands that act on the program as a whole. The click modes are stored as a global
 * record, which the waveform's mouse listener receives as a data listener. Export hands its work
 * to a single shared thread and reports back through a callback, while import stages an archive on
 * disk and leaves the replacing to the next start. The web page commands pass an address to the
 * desktop and fall back to an alert if it did not open.
 */
#include "orv/drav/callbacks/GlobalCallbacks.h"

#include <glog/logging.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "orv/app/Directories.h"
#include "orv/base/Trans.h"
#include "orv/data/Proto.h"
#include "orv/data/ZipData.h"
#include "orv/drav/GuiListener.h"
#include "orv/drav/Hooks.h"
#include "orv/drav/callbacks/Launch.h"
#include "orv/drav/callbacks/Plain.h"
#include "orv/drav/callbacks/SettingsArchive.h"
#include "orv/drav/callbacks/Site.h"
#include "orv/drav/commands/Command.pb.h"
#include "orv/gui/Dialog.h"
#include "orv/support/RequestSupport.h"
#include "orv/util/file/VirtualFile.pb.h"

namespace orv {
namespace drav {
namespace callbacks {

namespace {

const char* const MANUAL = "DravonelManual.pdf";
const char* const WHATS_NEW_PAGE = "%s/whats-new.html";
const char* const EXPORT_FILE_NAME = "Dravonel Export.zip";
// The version when no application object is running.
const char* const VERSION = "8.1.1";

const Trans t_CANT_LOAD("Couldn't Load The Dravonel 8 User Manual", __FILE__, __LINE__);
const Trans t_CANT_LOAD_FULL("Sorry, couldn't load the Dravonel 8 user manual at", __FILE__,
                             __LINE__);
const Trans t_CANT_OPEN_WHATS_NEW("Couldn't Open The What's New Page", __FILE__, __LINE__);
const Trans t_CANT_OPEN_WHATS_NEW_FULL(
    "Sorry, couldn't open the page about what's new in this release at", __FILE__, __LINE__);
const Trans t_PLEASE_CONTACT("Please contact Fenmorrow support at", __FILE__, __LINE__);
const Trans t_CLICK_TO_CONTINUE("Click to continue.", __FILE__, __LINE__);
const Trans t_SELECT_EXPORT_FILE("Select A File To Save Exported Settings", __FILE__, __LINE__);
const Trans t_SELECT_EXPORT_KEYBOARD_FILE(
    "Select A File To Save Exported Keyboard Command Mappings", __FILE__, __LINE__);
const Trans t_SELECT_EXPORT_MIDI_FILE("Select A File To Save Exported MIDI Command Mappings",
                                      __FILE__, __LINE__);
const Trans t_SELECT_IMPORT_FILE("Select A Zip File Containing Exported Settings", __FILE__,
                                 __LINE__);
const Trans t_SELECT_IMPORT_KEYBOARD_FILE("Select A File Containing Keyboard Command Mappings",
                                          __FILE__, __LINE__);
const Trans t_SELECT_IMPORT_MIDI_FILE("Select A File Containing MIDI Command Mappings", __FILE__,
                                      __LINE__);
const Trans t_CONFIRM_IMPORT("Importing Settings", __FILE__, __LINE__);
const Trans t_CONFIRM_IMPORT_FULL(
    "The imported settings replace all current settings when Dravonel starts again.  Quit "
    "Dravonel now?",
    __FILE__, __LINE__);
const Trans t_IMPORT_FAILED("Unable To Import Settings", __FILE__, __LINE__);
const Trans t_IMPORT_FAILED_FULL(
    "Sorry, this file is not a settings archive that Dravonel can import.", __FILE__, __LINE__);

juce::File desktop() { return juce::File::getSpecialLocation(juce::File::userDesktopDirectory); }

// The one export that may run at a time, deleted with the other objects that live until
// shutdown.
class Export : public juce::DeletedAtShutdown {
 public:
  // Made by the first export. JUCE deletes the object at shutdown through its DeletedAtShutdown
  // base, but the static pointer is not cleared then, so nothing may call this afterwards.
  static data::ZipDataThread& thread() {
    static Export* instance = new Export;
    return instance->thread_;
  }

 private:
  data::ZipDataThread thread_;
};

// A page of the maker's site that the browser did not open: what the user can do instead.
void cantOpenPage(const juce::String& title, const juce::String& text,
                  const juce::String& address) {
  // This changes the default look and feel for the whole program, and it is not set back after the
  // alert.
  juce::LookAndFeel::getDefaultLookAndFeel().setUsingNativeAlertWindows(true);
  gui::dialog::dialogs().showAlert(
      {juce::MessageBoxIconType::WarningIcon, title,
       text + " " + address + "\n\n" + juce::String(t_PLEASE_CONTACT) + "\n" + SUPPORT_ADDRESS,
       t_CLICK_TO_CONTINUE});
}

// Asks the application to quit as the system would, so that its own closing steps run, instead of
// stopping the message loop directly. Without an application object nothing happens.
void quitInOrder() {
  if (auto* application = juce::JUCEApplicationBase::getInstance())
    application->systemRequestedQuit();
}

}  // namespace

// The file name is appended without a separator, so the base address has to end with one.
juce::String manualAddress() { return webBaseAddress() + MANUAL; }

// The %s is filled by a text replacement, not by printf formatting: version 8.1.1 gives the base
// address followed by 8.1.1/whats-new.html.
juce::String whatsNewAddress(const juce::String& version) {
  return webBaseAddress() + juce::String(WHATS_NEW_PAGE).replace("%s", version);
}

// Builds a fresh Mode with only the click action set and stores it over the old one, so nothing is
// carried over from the previous record. Each choice of a mode can be undone like an edit.
void setMode(util::Mode::Action action) {
  util::Mode mode;
  mode.set_click(action);
  data::setProto(mode, data::UNDOABLE);
}

void modeAddLoopPoint() { setMode(util::Mode::DRAW_LOOP_POINTS); }
void modeDrag() { setMode(util::Mode::DRAG); }
void modeSetTime() { setMode(util::Mode::SET_TIME); }
void modeZoomIn() { setMode(util::Mode::ZOOM_IN); }

void exportSettings() {
  const juce::File file =
      browseForFile(t_SELECT_EXPORT_FILE, desktop().getChildFile(EXPORT_FILE_NAME), SAVE, "*");
  // An empty file means that the user chose none.
  if (file == juce::File())
    return;
  auto& thread = Export::thread();
  // The thread takes one export at a time. While one is running, start returns false and the new
  // request is dropped with a log entry only; the running export goes on.
  if (!thread.start(file, [](const juce::File& archive) {
        // The callback can receive an empty file, in which case there is no archive to show.
        if (archive != juce::File())
          revealWithDesktop(archive);
      }))
    LOG(ERROR) << "A settings export is still running";
}

void importSettings() {
  auto& dialogs = gui::dialog::dialogs();
  const juce::File file = browseForFile(t_SELECT_IMPORT_FILE, desktop(), OPEN, "*");
  if (file == juce::File())
    return;
  const juce::File staged = stagedSettingsDirectory();
  // The archive is staged before the user is asked to quit, so a file that can't be imported is
  // reported without that question. The name of the data directory is passed along to find the
  // program's part of the archive.
  if (!stageSettingsArchive(file, app::getAppDirectory().getFileName(), staged)) {
    dialogs.alert(t_IMPORT_FAILED, t_IMPORT_FAILED_FULL);
    return;
  }
  if (!dialogs.ask(juce::MessageBoxIconType::InfoIcon, t_CONFIRM_IMPORT, t_CONFIRM_IMPORT_FULL,
                   t_OK, t_CANCEL)) {
    // The staged directory is what makes the next start replace the settings, so leaving it here
    // would carry out an import the user has cancelled. The false keeps the deletion from
    // following symbolic links out of the directory.
    staged.deleteRecursively(false);
    return;
  }
  quitInOrder();
}

// On failure the alert names the base address of the site, not that of the PDF, so the user gets a
// page to start from.
void openManual() {
  openWithDesktop(manualAddress(), [](bool opened) {
    if (!opened)
      cantOpenPage(t_CANT_LOAD, t_CANT_LOAD_FULL, webBaseAddress());
  });
}

void openDravonelDirectory() {
  // Revealing a file shows the folder that holds it, so one file of the data directory is enough
  // to open it. That file is named after the VirtualFile message type.
  revealWithDesktop(app::getAppFile(util::file::VirtualFile::default_instance().GetTypeName()));
}

void whatsNewPage() {
  auto* application = juce::JUCEApplicationBase::getInstance();
  const juce::String address =
      whatsNewAddress(application ? application->getApplicationVersion() : juce::String(VERSION));
  // The address is captured by value so that the callback can still use it if it runs after this
  // function has returned.
  openWithDesktop(address, [address](bool opened) {
    if (!opened)
      cantOpenPage(t_CANT_OPEN_WHATS_NEW, t_CANT_OPEN_WHATS_NEW_FULL, address);
  });
}

// Only attaches callbacks and runs none of them, so the export thread, for one, is not created
// until EXPORT_SETTINGS gets as far as a chosen file.
void registerGlobalCallbacks(program::Program* program) {
  addPlain(program, Command::MODE_ADD_LOOP_POINT, &modeAddLoopPoint);
  addPlain(program, Command::MODE_DRAG, &modeDrag);
  addPlain(program, Command::MODE_SET_TIME, &modeSetTime);
  addPlain(program, Command::MODE_ZOOM_IN, &modeZoomIn);
  addPlain(program, Command::EXPORT_KEYBOARD_MAPPINGS, &nothing);
  addPlain(program, Command::EXPORT_MIDI_MAPPINGS, &nothing);
  addPlain(program, Command::EXPORT_SETTINGS, &exportSettings);
  addPlain(program, Command::FIND_MISSING_LOOP_POINTS, &nothing);
  addPlain(program, Command::IMPORT_KEYBOARD_MAPPINGS, &nothing);
  addPlain(program, Command::IMPORT_MIDI_MAPPINGS, &nothing);
  addPlain(program, Command::IMPORT_SETTINGS, &importSettings);
  addPlain(program, Command::OPEN_MANUAL, &openManual);
  addPlain(program, Command::OPEN_DRAVONEL_DIRECTORY, &openDravonelDirectory);
  addPlain(program, Command::REQUEST_SUPPORT, [] { support::requestSupport(); });
  addPlain(program, Command::WHATS_NEW_PAGE, &whatsNewPage);
}

}  // namespace callbacks
}  // namespace drav
}  // namespace orv
