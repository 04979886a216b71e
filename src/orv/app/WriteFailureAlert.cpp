#include "orv/app/WriteFailureAlert.h"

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

}  // namespace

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
