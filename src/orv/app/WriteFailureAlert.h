#pragma once

// Tells the user when the settings cannot be written (a full disk, a read-only folder, a
// directory where a settings file belongs): one alert naming the folder and the reason when
// writes start failing, while the record store keeps trying quietly, and one more once they
// succeed again. Tells, too, of each damaged settings file that was set aside, naming the
// file it is kept as, once: those set aside before the alert existed (at start-up) as well,
// and all that the start-up sets aside in one alert.

#include <juce_core/juce_core.h>

#include <vector>

#include "orv/data/DataUpdater.h"

namespace orv {
namespace app {

// The most lines a list in these alerts shows; the last of them says how many more there are.
constexpr int MAX_LISTED_LINES = 12;

// The alert's title and text for a change of the store's write state.
juce::String writeAlertTitle(const data::WriteState& state);
juce::String writeAlertText(const data::WriteState& state);

// The question at a quit while records can't be written: which settings are lost (each kind
// of setting with the folder it belongs in, for the record files `files`) and the reason.
juce::String unsavedSettingsText(const std::vector<juce::File>& files, const juce::String& reason);

// At a quit: writes every record still waiting once more and, while some can't be written,
// tells the user which settings will be lost and lets them try again or quit anyway (only a
// click on Quit Anyway quits: Return, Escape and the close button try again). True when
// nothing is lost. No write failure is told by the alert below from now on. Message
// thread.
bool writeBeforeQuit();

// While one exists, the record store's write failures and the files it sets aside are told
// through the program's alert interface, from the message loop: the files set aside together
// in one alert, while an alert of them is up in the next one.
class WriteFailureAlert {
 public:
  // `holdSetAside`: the files set aside are told only once startupFinished() is called, all in
  // one alert.
  explicit WriteFailureAlert(bool holdSetAside = false);
  // Tells the files set aside so far (any thread).
  void startupFinished();
  ~WriteFailureAlert();
  WriteFailureAlert(const WriteFailureAlert&) = delete;
  WriteFailureAlert& operator=(const WriteFailureAlert&) = delete;
};

}  // namespace app
}  // namespace orv
