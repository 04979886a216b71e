#include "orv/app/WriteFailureAlert.h"

#include <juce_events/juce_events.h>

#include "orv/base/Text.h"
#include "orv/base/Trans.h"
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
}

WriteFailureAlert::~WriteFailureAlert() {
  if (auto* center = data::getDC())
    center->updater()->setWriteReporter({});
}

}  // namespace app
}  // namespace orv
