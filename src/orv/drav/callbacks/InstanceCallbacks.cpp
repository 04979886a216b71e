#include "orv/drav/callbacks/InstanceCallbacks.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

#include "orv/app/Application.h"
#include "orv/app/Directories.h"
#include "orv/app/DownloadVersion.h"
#include "orv/audio/Device.h"
#include "orv/audio/source/Player.h"
#include "orv/audio/source/Selection.h"
#include "orv/base/Text.h"
#include "orv/base/Trans.h"
#include "orv/data/Data.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataMap.h"
#include "orv/data/Proto.h"
#include "orv/data/yaml/WriteYaml.h"
#include "orv/drav/Components.h"
#include "orv/drav/CurrentFile.h"
#include "orv/drav/CurrentTime.h"
#include "orv/drav/Export.h"
#include "orv/drav/Instance.h"
#include "orv/drav/callbacks/Paste.h"
#include "orv/drav/callbacks/Plain.h"
#include "orv/drav/callbacks/Site.h"
#include "orv/drav/commands/Command.pb.h"
#include "orv/gui/Dialog.h"
#include "orv/gui/DialogLocker.h"
#include "orv/gui/DialogOwner.h"
#include "orv/gui/audio/LoopPointLimit.h"
#include "orv/program/JuceModel.h"
#include "orv/util/file/DeleteWhole.h"
#include "orv/util/file/VirtualFile.h"
#include "orv/widget/waveform/Cursor.h"
#include "orv/widget/waveform/MakeZoom.h"

namespace orv {
namespace drav {
namespace callbacks {
namespace {

using widget::waveform::Viewport;

const Trans t_NO_DOWNLOAD_FOUND("Your Version Of Dravonel Is Up-To-Date", __FILE__, __LINE__);
const Trans t_NO_DOWNLOAD_FOUND_FULL("Your version of Dravonel, %s, is up-to-date.", __FILE__,
                                     __LINE__);
const Trans t_NO_UPDATE_ANSWER("Couldn't Check For Updates", __FILE__, __LINE__);
const Trans t_NO_UPDATE_ANSWER_FULL(
    "Dravonel's web site did not answer. Please check your internet connection and try again "
    "later.",
    __FILE__, __LINE__);
const Trans t_CONFIRM_CLEAR_ALL_SETTINGS("Clearing All Settings For All Tracks", __FILE__,
                                         __LINE__);
const Trans t_CONFIRM_CLEAR_ALL_SETTINGS_FULL(
    "You want to clear *all* settings, and quit Dravonel.  Is this OK?", __FILE__, __LINE__);
const Trans t_CONFIRM_CLEAR_SETTINGS_FOR_THIS_TRACK("Clearing Settings For This Track Only",
                                                    __FILE__, __LINE__);
const Trans t_CONFIRM_CLEAR_SETTINGS_FOR_THIS_TRACK_FULL(
    "You want to clear settings for this track only, and quit the program.  Is this OK?", __FILE__,
    __LINE__);
const Trans t_CLEAR_FAILED("Unable To Clear Settings", __FILE__, __LINE__);
const Trans t_CLEAR_FAILED_FULL(
    "Sorry, there was an error clearing the settings. Please report this to ", __FILE__, __LINE__);
const Trans t_SET_AUDIO_PREFERENCES("Set Audio Preferences", __FILE__, __LINE__);

void alertSound() { juce::LookAndFeel::getDefaultLookAndFeel().playAlertSound(); }

util::file::VirtualFile track() { return INSTANCE->currentFile_->file(); }

bool hasTrack() { return track().path_size() > 0; }

Viewport viewport() { return data::getProto<Viewport>(track()); }

// The path with every link resolved; empty when it does not exist.
juce::String realPath(const juce::File& file) {
  char* resolved = ::realpath(file.getFullPathName().toRawUTF8(), nullptr);
  if (!resolved)
    return {};
  const juce::String path = toJuce(resolved);
  ::free(resolved);
  return path;
}

void clearFailed() {
  gui::dialog::dialogs().alert(t_CLEAR_FAILED,
                               juce::String(t_CLEAR_FAILED_FULL) + SUPPORT_ADDRESS + ".");
}

}  // namespace

void aboutThisProgram() {
  if (INSTANCE->window_)
    INSTANCE->window_->startAboutWindow();
}

void addLoopPoint() {
  if (!hasTrack())
    return;
  // The waveform's own way of adding one: the new point takes the selection of the segment it
  // splits, and a time the track holds already adds nothing.
  // The player is still being built during the start-up: the time stands where the track does.
  const SampleTime time = INSTANCE->player_ ? INSTANCE->player_->selection()->getNextReadPosition()
                                            : INSTANCE->currentTime_->time();
  widget::waveform::addLoopPointToViewport(track(), time);
  // The loop points decide what some menu items read.
  INSTANCE->model_->updateMenusAsync();
}

void audioPreferences() {
  const gui::DialogLocker locker;
  if (!locker.holdsSlot())
    return;
  // Until the start-up has opened the device there is nothing to set up, nor to store.
  if (!INSTANCE->device_->getSetupPage())
    return;
  auto& manager = INSTANCE->device_->getDeviceManager();
  if (auto* page = INSTANCE->device_->getSetupPage()) {
    juce::DialogWindow::LaunchOptions options;
    options.content.setNonOwned(page);
    options.dialogTitle = t_SET_AUDIO_PREFERENCES;
    options.dialogBackgroundColour = juce::Colours::white;
    options.escapeKeyTriggersCloseButton = true;
    // The window follows the page, which grows with the selector's controls (the advanced
    // settings, a device with more channels).
    options.resizable = true;
    options.useBottomRightCornerResizer = false;
    options.componentToCentreAround =
        INSTANCE->components_ ? INSTANCE->components_->topComponent_.get() : nullptr;
    gui::runDialog(options);
  }
  const std::unique_ptr<juce::XmlElement> state = manager.createStateXml();
  if (!state)
    return;
  const juce::File file = audio::getDeviceFile();
  juce::XmlElement::TextFormat format;
  format.customEncoding = "UTF-8";
  if (state->writeTo(file, format))
    LOG(INFO) << "Wrote state to file " << file.getFullPathName();
  else
    LOG(ERROR) << "Couldn't write device state file " << file.getFullPathName();
}

void checkForUpdates() {
  // Off the message thread; a newer version is offered by the check itself.
  app::startUpdateCheck(true, [](app::VersionFile::Outcome outcome) {
    if (outcome == app::VersionFile::UP_TO_DATE)
      gui::dialog::dialogs().showAlert(
          {juce::MessageBoxIconType::InfoIcon, t_NO_DOWNLOAD_FOUND,
           juce::String(t_NO_DOWNLOAD_FOUND_FULL).replace("%s", app::RUNNING_VERSION), t_OK});
    else if (outcome == app::VersionFile::NO_ANSWER)
      gui::dialog::dialogs().alert(t_NO_UPDATE_ANSWER, t_NO_UPDATE_ANSWER_FULL);
  });
}

bool isClearable(const juce::File& dir) {
  const juce::File data = app::getAppDirectory();
  if (dir == juce::File() || dir.isSymbolicLink() || data.isSymbolicLink() ||
      dir == util::file::getShadowDirectory(util::file::VirtualFile()))
    return false;
  const juce::String real = realPath(dir);
  const juce::String realData = realPath(data);
  return real.isNotEmpty() && realData.isNotEmpty() &&
         (real == realData || real.startsWith(realData + "/"));
}

// Whether this process may delete `dir` and everything in it: it and every directory inside
// can be listed and changed, and so can the directory that holds it. Links are deleted, not
// followed. A directory that is not there is deleted already.
bool isDeletable(const juce::File& dir) {
  const auto mayChange = [](const juce::File& directory, int mode) {
    return ::faccessat(AT_FDCWD, directory.getFullPathName().toRawUTF8(), mode, AT_EACCESS) == 0;
  };
  if (!dir.isDirectory())
    return !dir.exists() || mayChange(dir.getParentDirectory(), W_OK | X_OK);
  if (!mayChange(dir.getParentDirectory(), W_OK | X_OK))
    return false;
  juce::Array<juce::File> pending{dir};
  while (!pending.isEmpty()) {
    const juce::File directory = pending.removeAndReturn(pending.size() - 1);
    if (!mayChange(directory, R_OK | W_OK | X_OK))
      return false;
    for (const auto& child : directory.findChildFiles(juce::File::findDirectories, false, "*",
                                                      juce::File::FollowSymlinks::no))
      if (!child.isSymbolicLink())
        pending.add(child);
  }
  return true;
}

void deleteRecursivelyAndQuit(const juce::File& dir, const juce::String& title,
                              const juce::String& text) {
  if (!gui::dialog::dialogs().ask(juce::MessageBoxIconType::InfoIcon, title, text, t_OK, t_CANCEL))
    return;
  // Refused before anything changes: what can't be deleted whole is not deleted in part.
  if (!isClearable(dir) || !isDeletable(dir)) {
    LOG(ERROR) << "Won't clear " << dir.getFullPathName();
    clearFailed();
    return;
  }
  // Neither the closing track's play state nor any later write may put files back.
  data::stopWritingIn(dir);
  const util::file::VirtualFile open = track();
  INSTANCE->currentFile_->setVirtualFile(util::file::VirtualFile(), false);
  // All or nothing: a folder that can't be deleted whole is back in its place, as it was.
  if (!util::file::deleteWhole(dir)) {
    // Writes go on, every record the program holds of the folder is written again (the
    // closing track's play state among them), and the track opens again.
    LOG(ERROR) << "Couldn't clear " << dir.getFullPathName();
    data::resumeWritingIn(dir);
    data::getDC()->map()->reportAllIn(dir);
    if (open.path_size() > 0)
      INSTANCE->currentFile_->setVirtualFile(open, false);
    clearFailed();
    return;
  }
  if (auto* application = juce::JUCEApplicationBase::getInstance())
    application->systemRequestedQuit();
}

void clearAllSettings() {
  deleteRecursivelyAndQuit(app::getAppDirectory(), t_CONFIRM_CLEAR_ALL_SETTINGS,
                           t_CONFIRM_CLEAR_ALL_SETTINGS_FULL);
}

void clearSettingsForThisTrack() {
  deleteRecursivelyAndQuit(util::file::getShadowDirectory(track()),
                           t_CONFIRM_CLEAR_SETTINGS_FOR_THIS_TRACK,
                           t_CONFIRM_CLEAR_SETTINGS_FOR_THIS_TRACK_FULL);
}

void closeFile() { INSTANCE->currentFile_->setVirtualFile(util::file::VirtualFile(), false); }

void open() { gui::dialog::openOneAudioFile(INSTANCE->currentFile_.get()); }

void copyAllLoopPoints() {
  if (!hasTrack())
    return;
  juce::SystemClipboard::copyTextToClipboard(yaml::write(viewport().loop_points()));
}

void pasteOverLoopPoints() {
  if (!hasTrack()) {
    alertSound();
    return;
  }
  auto view = viewport();
  const auto pasted = pastedLoopPoints(juce::SystemClipboard::getTextFromClipboard().toStdString(),
                                       view.loop_points().length());
  if (!pasted) {
    alertSound();
    return;
  }
  if (!gui::audio::loopPointsFit(pasted->loop_point_size()))
    return;
  auto* list = view.mutable_loop_points();
  list->clear_loop_point();
  list->mutable_loop_point()->CopyFrom(pasted->loop_point());
  INSTANCE->setProto(view, data::UNDOABLE);
}

void zoomOut() {
  if (!hasTrack())
    return;
  auto view = viewport();
  const auto& zoom = view.zoom();
  const SampleTime centre = (zoom.begin() + zoom.end()) / 2;
  *view.mutable_zoom() = widget::waveform::makeZoom(zoom, INSTANCE->currentFile_->length(),
                                                    INSTANCE->getSourceSampleRate(), -1.0, centre);
  INSTANCE->setProto(view, data::UNDOABLE);
}

void zoomOutFull() {
  if (!hasTrack())
    return;
  auto view = viewport();
  view.mutable_zoom()->set_begin(0);
  view.mutable_zoom()->set_end(INSTANCE->currentFile_->length());
  INSTANCE->setProto(view, data::UNDOABLE);
}

void zoomToSelection() {
  const SampleTime length = INSTANCE->currentFile_->length();
  if (!hasTrack() || length == 0)
    return;
  const auto ranges = INSTANCE->currentTime_->timeSelection();
  const SampleTime begin = ranges.empty() ? 0 : ranges.front().begin;
  const SampleTime end = ranges.empty() ? 0 : ranges.back().end;
  const SampleTime margin = (end - begin) / 20;
  auto view = viewport();
  auto* zoom = view.mutable_zoom();
  zoom->set_begin(std::max<SampleTime>(begin - margin, 0));
  zoom->set_end(std::min(end + margin, length));
  widget::waveform::constrainZoom(zoom, length, INSTANCE->getSourceSampleRate());
  INSTANCE->setProto(view, data::UNDOABLE);
}

void registerInstanceCallbacks(program::Program* program) {
  addPlain(program, Command::ABOUT_THIS_PROGRAM, &aboutThisProgram);
  addPlain(program, Command::ADD_LOOP_POINT, &addLoopPoint);
  addPlain(program, Command::AUDIO_PREFERENCES, &audioPreferences);
  addPlain(program, Command::CHECK_FOR_UPDATES, &checkForUpdates);
  addPlain(program, Command::CLEAR_ALL_SETTINGS, &clearAllSettings);
  addPlain(program, Command::CLEAR_SETTINGS_FOR_THIS_TRACK, &clearSettingsForThisTrack);
  addPlain(program, Command::CLOSE_FILE, &closeFile);
  addPlain(program, Command::COPY_FILE, &nothing);
  addPlain(program, Command::COPY_ALL_LOOP_POINTS, &copyAllLoopPoints);
  addPlain(program, Command::EXPORT_FILE, &exportFile);
  addPlain(program, Command::EXPORT_FILE_SELECTION, &exportFileSelection);
  addPlain(program, Command::MOVE_FILE, &nothing);
  addPlain(program, Command::OPEN, &open);
  addPlain(program, Command::PASTE_OVER_LOOP_POINTS, &pasteOverLoopPoints);
  addPlain(program, Command::ZOOM_OUT, &zoomOut);
  addPlain(program, Command::ZOOM_OUT_FULL, &zoomOutFull);
  addPlain(program, Command::ZOOM_TO_SELECTION, &zoomToSelection);
}

}  // namespace callbacks
}  // namespace drav
}  // namespace orv
