#pragma once

// Tells the user when the settings cannot be written (a full disk, a read-only folder, a
// directory where a settings file belongs): one alert naming the folder and the reason when
// writes start failing, while the record store keeps trying quietly, and one more once they
// succeed again. Tells, too, of each damaged settings file that was set aside, naming the
// file it is kept as, once: those set aside before the alert existed (at start-up) as well.

#include "orv/data/DataUpdater.h"

namespace orv {
namespace app {

// The alert's title and text for a change of the store's write state.
juce::String writeAlertTitle(const data::WriteState& state);
juce::String writeAlertText(const data::WriteState& state);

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
