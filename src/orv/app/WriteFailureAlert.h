#pragma once

// Tells the user when the settings cannot be written (a full disk, a read-only folder, a
// directory where a settings file belongs): one alert naming the folder and the reason when
// writes start failing, while the record store keeps trying quietly, and one more once they
// succeed again. Tells, too, of each damaged settings file that was set aside, naming the
// file it is kept as, once: those set aside before the alert existed (at start-up) as well.

#include <juce_core/juce_core.h>

#include <vector>

#include "orv/data/DataUpdater.h"

namespace orv {
namespace app {

// The alert's title and text for a change of the store's write state.
juce::String writeAlertTitle(const data::WriteState& state);
juce::String writeAlertText(const data::WriteState& state);

// The question at a quit while records can't be written: which settings are lost (each kind
// of setting with the folder it belongs in, for the record files `files`) and the reason.
juce::String unsavedSettingsText(const std::vector<juce::File>& files, const juce::String& reason);

// At a quit: writes every record still waiting once more and, while some can't be written,
// tells the user which settings will be lost and lets them try again or quit anyway. True
// when nothing is lost. No write failure is told by the alert below from now on. Message
// thread.
bool writeBeforeQuit();

// While one exists, the record store's write failures and the files it sets aside are told
// through the program's alert interface, from the message loop.
class WriteFailureAlert {
 public:
  WriteFailureAlert();
  ~WriteFailureAlert();
  WriteFailureAlert(const WriteFailureAlert&) = delete;
  WriteFailureAlert& operator=(const WriteFailureAlert&) = delete;
};

}  // namespace app
}  // namespace orv
