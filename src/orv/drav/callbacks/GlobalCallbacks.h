#pragma once

// Commands that need neither the current track nor the instance: the click modes, the settings
// archive, the maker's web pages and the data directory.

#include <juce_core/juce_core.h>

#include "orv/program/Program.h"
#include "orv/util/Mode.pb.h"

namespace orv {
namespace drav {
namespace callbacks {

// The user manual and the what's-new page of a version.
juce::String manualAddress();
juce::String whatsNewAddress(const juce::String& version);

// Stores the click mode, program-wide and undoably.
void setMode(util::Mode::Action action);
void modeAddLoopPoint();
void modeDrag();
void modeSetTime();
void modeZoomIn();

// Asks for a file and packs every setting into it off the message thread; the file is shown in
// the file manager once written.
void exportSettings();

// Asks for a settings archive and stages the program's part of it to replace the data
// directory at the next start (see stagedSettingsDirectory), then asks whether to quit now:
// nothing of the running program's data changes. A refused archive is reported; a cancelled
// quit drops the staged settings.
void importSettings();

void openManual();
void openDravonelDirectory();
void whatsNewPage();

// Registers the commands above and the mapping commands that do nothing.
void registerGlobalCallbacks(program::Program* program);

}  // namespace callbacks
}  // namespace drav
}  // namespace orv
