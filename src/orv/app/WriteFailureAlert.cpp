#include "orv/app/WriteFailureAlert.h"

#include <glog/logging.h>
#include <juce_events/juce_events.h>

#include <mutex>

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

// The texts of files set aside that wait for the alert already on its way.
struct SetAsideTexts {
  std::mutex lock;
  juce::StringArray texts;
};

SetAsideTexts& setAsideTexts() {
  static SetAsideTexts* const texts = new SetAsideTexts;  // the store's threads may outlive exit
  return *texts;
}

// On the thread that read the file: the alert waits for the message loop, and the files set
// aside until it comes are told in it together.
void tellSetAside(const juce::File& file, const juce::File& aside) {
  auto& pending = setAsideTexts();
  const std::lock_guard<std::mutex> hold(pending.lock);
  pending.texts.add(
      fillPlaceholders(t_SETTINGS_SET_ASIDE_FULL, {file.getFullPathName(), aside.getFileName()}));
  if (pending.texts.size() > 1)
    return;
  juce::MessageManager::callAsync([] {
    juce::StringArray texts;
    {
      const std::lock_guard<std::mutex> taken(setAsideTexts().lock);
      texts.swapWith(setAsideTexts().texts);
    }
    gui::dialog::dialogs().alert(t_SETTINGS_SET_ASIDE, texts.joinIntoString("\n"));
  });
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
  return fillPlaceholders(t_SETTINGS_WILL_BE_LOST_FULL, {reason, lines.joinIntoString("\n")});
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
    if (!gui::dialog::dialogs().ask(juce::MessageBoxIconType::WarningIcon, t_SETTINGS_WILL_BE_LOST,
                                    unsavedSettingsText(files, updater->failureReason()),
                                    t_TRY_AGAIN, t_QUIT_ANYWAY)) {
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

WriteFailureAlert::WriteFailureAlert() {
  // The reporter runs on the writing thread, which must not wait for the user.
  data::getDC()->updater()->setWriteReporter([](const data::WriteState& state) {
    const juce::String title = writeAlertTitle(state), text = writeAlertText(state);
    juce::MessageManager::callAsync([title, text] { gui::dialog::dialogs().alert(title, text); });
  });
  copy::setSetAsideReporter(&tellSetAside);
}

WriteFailureAlert::~WriteFailureAlert() {
  copy::setSetAsideReporter({});
  if (auto* center = data::getDC())
    center->updater()->setWriteReporter({});
}

}  // namespace app
}  // namespace orv
