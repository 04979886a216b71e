#include "orv/app/WriteFailureAlert.h"

#include <glog/logging.h>
#include <juce_events/juce_events.h>

#include <mutex>
#include <utility>
#include <vector>

#include "orv/base/Text.h"
#include "orv/base/Trans.h"
#include "orv/data/Copy.h"
#include "orv/data/DataCenter.h"
#include "orv/gui/Dialog.h"

namespace orv {
namespace app {
namespace {

const Trans t_SETTINGS_NOT_SAVED("Your Settings Can't Be Saved", __FILE__, __LINE__);
const Trans t_SETTINGS_NOT_SAVED_FULL(
    "The program couldn't write your settings in %s: %s. It keeps trying, and tells you when "
    "they are saved again.",
    __FILE__, __LINE__);
const Trans t_SETTINGS_SAVED_AGAIN("Your Settings Are Saved Again", __FILE__, __LINE__);
const Trans t_SETTINGS_SAVED_AGAIN_FULL("The program can write your settings in %s again.",
                                        __FILE__, __LINE__);

const Trans t_SETTINGS_SET_ASIDE("A Damaged Settings File Was Set Aside", __FILE__, __LINE__);
const Trans t_SETTINGS_SET_ASIDE_FULL(
    "The program couldn't read %s and went on without it. The file is kept as %s.", __FILE__,
    __LINE__);
const Trans t_SETTINGS_ALL_SET_ASIDE("Damaged Settings Files Were Set Aside", __FILE__, __LINE__);
const Trans t_SETTINGS_ALL_SET_ASIDE_FULL(
    "The program couldn't read these settings files and went on without them. Each is kept in "
    "its folder under the name given:\n\n%s",
    __FILE__, __LINE__);
const Trans t_FILE_KEPT_AS("%s, kept as %s", __FILE__, __LINE__);
const Trans t_AND_MORE("and %s more", __FILE__, __LINE__);

// The lines of `lines` that a list in an alert shows: at most MAX_LISTED_LINES, the last of
// them saying how many more there are.
juce::String listed(const juce::StringArray& lines) {
  if (lines.size() <= MAX_LISTED_LINES)
    return lines.joinIntoString("\n");
  juce::StringArray shown(lines.begin(), MAX_LISTED_LINES - 1);
  shown.add(fillPlaceholders(t_AND_MORE, {juce::String(lines.size() - shown.size())}));
  return shown.joinIntoString("\n");
}

// The files set aside that wait to be told. The alert that tells them waits for the message
// loop, and for the start-up to end while it is held: the files set aside until then are told
// in it together. A file set aside while it is up is told once it has been answered.
struct SetAsideFiles {
  std::mutex lock;
  std::vector<std::pair<juce::File, juce::File>> files;
  bool held = false;
  bool posted = false;  // an alert is on its way or up
};

SetAsideFiles& setAsideFiles() {
  static SetAsideFiles* const files = new SetAsideFiles;  // the store's threads may outlive exit
  return *files;
}

void showSetAside(const std::vector<std::pair<juce::File, juce::File>>& files) {
  if (files.size() == 1) {
    gui::dialog::dialogs().alert(
        t_SETTINGS_SET_ASIDE,
        fillPlaceholders(t_SETTINGS_SET_ASIDE_FULL,
                         {files[0].first.getFullPathName(), files[0].second.getFileName()}));
    return;
  }
  juce::StringArray lines;
  for (const auto& [file, aside] : files)
    lines.add(fillPlaceholders(t_FILE_KEPT_AS, {file.getFullPathName(), aside.getFileName()}));
  gui::dialog::dialogs().alert(t_SETTINGS_ALL_SET_ASIDE,
                               fillPlaceholders(t_SETTINGS_ALL_SET_ASIDE_FULL, {listed(lines)}));
}

// On the message thread: tells what waits, until nothing does.
void tellWaiting() {
  for (;;) {
    std::vector<std::pair<juce::File, juce::File>> files;
    {
      auto& waiting = setAsideFiles();
      const std::lock_guard<std::mutex> taken(waiting.lock);
      if (waiting.files.empty() || waiting.held) {
        waiting.posted = false;
        return;
      }
      files.swap(waiting.files);
    }
    showSetAside(files);
  }
}

// Under the lock: posts the alert unless one is on its way or the start-up holds it.
void postUnlessWaiting(SetAsideFiles& waiting) {
  if (waiting.posted || waiting.held || waiting.files.empty())
    return;
  waiting.posted = true;
  juce::MessageManager::callAsync(&tellWaiting);
}

// On the thread that read the file.
void tellSetAside(const juce::File& file, const juce::File& aside) {
  auto& waiting = setAsideFiles();
  const std::lock_guard<std::mutex> hold(waiting.lock);
  waiting.files.emplace_back(file, aside);
  postUnlessWaiting(waiting);
}

const Trans t_SETTINGS_WILL_BE_LOST("Your Settings Will Be Lost", __FILE__, __LINE__);
const Trans t_SETTINGS_WILL_BE_LOST_FULL(
    "The program still can't write these settings (%s), and they are lost if you quit now:\n\n"
    "%s\n\nTry again once the folder can be written, or quit anyway.",
    __FILE__, __LINE__);
const Trans t_SETTINGS_IN_FOLDER("%s in %s", __FILE__, __LINE__);
const Trans t_TRY_AGAIN("Try Again", __FILE__, __LINE__);
const Trans t_QUIT_ANYWAY("Quit Anyway", __FILE__, __LINE__);

const Trans t_SPEED_AND_PITCH("speed and pitch", __FILE__, __LINE__);
const Trans t_LOOP_POINTS_AND_ZOOM("loop points and zoom", __FILE__, __LINE__);
const Trans t_VOLUME("volume", __FILE__, __LINE__);
const Trans t_STEREO("stereo", __FILE__, __LINE__);
const Trans t_PLAYING_POSITION("playing position", __FILE__, __LINE__);
const Trans t_OTHER_SETTINGS("other settings", __FILE__, __LINE__);

// What the user calls the settings a record file holds (its name is the record's type).
const Trans& kindOf(const juce::File& file) {
  static const struct {
    const char* type;
    const Trans& kind;
  } kinds[] = {
      {"orv.audio.stretch.Stretch", t_SPEED_AND_PITCH},
      {"orv.widget.waveform.Viewport", t_LOOP_POINTS_AND_ZOOM},
      {"orv.widget.waveform.Zoom", t_LOOP_POINTS_AND_ZOOM},
      {"orv.util.LoopPointList", t_LOOP_POINTS_AND_ZOOM},
      {"orv.audio.Gain", t_VOLUME},
      {"orv.audio.source.StereoProto", t_STEREO},
      {"orv.audio.PlayState", t_PLAYING_POSITION},
  };
  for (const auto& k : kinds)
    if (file.getFileName() == k.type)
      return k.kind;
  return t_OTHER_SETTINGS;
}

}  // namespace

juce::String unsavedSettingsText(const std::vector<juce::File>& files, const juce::String& reason) {
  // One line per folder, in the order of the files, each kind once.
  juce::Array<juce::File> folders;
  std::vector<juce::StringArray> kinds;
  for (const auto& file : files) {
    const juce::File folder = file.getParentDirectory();
    int i = folders.indexOf(folder);
    if (i < 0) {
      i = folders.size();
      folders.add(folder);
      kinds.emplace_back();
    }
    kinds[static_cast<size_t>(i)].addIfNotAlreadyThere(kindOf(file));
  }
  juce::StringArray lines;
  for (int i = 0; i < folders.size(); ++i)
    lines.add(fillPlaceholders(
        t_SETTINGS_IN_FOLDER,
        {kinds[static_cast<size_t>(i)].joinIntoString(", "), folders[i].getFullPathName()}));
  return fillPlaceholders(t_SETTINGS_WILL_BE_LOST_FULL, {reason, listed(lines)});
}

bool writeBeforeQuit() {
  data::DataUpdater* const updater = data::getDC()->updater();
  // The question below says it all: no alert of a failure, or of the end of one, comes now.
  updater->setWriteReporter({});
  for (;;) {
    updater->write();
    const std::vector<juce::File> files = updater->failingFiles();
    if (files.empty())
      return true;
    // Only a click on Quit Anyway loses them: Return, Escape and the close button try again.
    if (gui::dialog::dialogs().confirmLoss(
            juce::MessageBoxIconType::WarningIcon, t_SETTINGS_WILL_BE_LOST,
            unsavedSettingsText(files, updater->failureReason()), t_TRY_AGAIN, t_QUIT_ANYWAY)) {
      LOG(WARNING) << "Quit with " << files.size() << " records that can't be written";
      return false;
    }
  }
}

juce::String writeAlertTitle(const data::WriteState& state) {
  return state.failing ? juce::String(t_SETTINGS_NOT_SAVED) : juce::String(t_SETTINGS_SAVED_AGAIN);
}

juce::String writeAlertText(const data::WriteState& state) {
  const juce::String folder = state.folder.getFullPathName();
  return state.failing ? fillPlaceholders(t_SETTINGS_NOT_SAVED_FULL, {folder, state.reason})
                       : fillPlaceholders(t_SETTINGS_SAVED_AGAIN_FULL, {folder});
}

WriteFailureAlert::WriteFailureAlert(bool holdSetAside) {
  if (holdSetAside) {
    auto& waiting = setAsideFiles();
    const std::lock_guard<std::mutex> hold(waiting.lock);
    waiting.held = true;
  }
  // The reporter runs on the writing thread, which must not wait for the user.
  data::getDC()->updater()->setWriteReporter([](const data::WriteState& state) {
    const juce::String title = writeAlertTitle(state), text = writeAlertText(state);
    juce::MessageManager::callAsync([title, text] { gui::dialog::dialogs().alert(title, text); });
  });
  copy::setSetAsideReporter(&tellSetAside);
}

void WriteFailureAlert::startupFinished() {
  auto& waiting = setAsideFiles();
  const std::lock_guard<std::mutex> hold(waiting.lock);
  waiting.held = false;
  postUnlessWaiting(waiting);
}

WriteFailureAlert::~WriteFailureAlert() {
  copy::setSetAsideReporter({});
  {
    auto& waiting = setAsideFiles();
    const std::lock_guard<std::mutex> hold(waiting.lock);
    waiting.held = false;
    // An alert on its way finds nothing held and tells what waits; the next alert posts anew.
    waiting.posted = false;
  }
  if (auto* center = data::getDC())
    center->updater()->setWriteReporter({});
}

}  // namespace app
}  // namespace orv
