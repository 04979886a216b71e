#pragma once

// Commands that work on the running instance and its current track: the About window, loop
// points, the audio set-up, the update check, clearing stored settings, opening and closing
// tracks, the loop points through the clipboard and the zooms.

#include <juce_core/juce_core.h>

#include "orv/program/Program.h"

namespace orv {
namespace drav {
namespace callbacks {

void aboutThisProgram();
void addLoopPoint();
void audioPreferences();
void checkForUpdates();
void clearAllSettings();
void clearSettingsForThisTrack();
void closeFile();
void open();
void copyAllLoopPoints();
void pasteOverLoopPoints();
void zoomOut();
void zoomOutFull();
void zoomToSelection();

// Whether `dir` may be cleared: the program's data directory or a directory inside it, where
// neither it nor the data directory is a symbolic link, and not the empty track's directory.
bool isClearable(const juce::File& dir);

// After the user confirms with `title` and `text`: nothing more is written in `dir`, the track
// closes, `dir` is deleted without following links and the program quits in order. A
// directory that may not be cleared, or that could not be deleted, is reported and the
// program goes on.
void deleteRecursivelyAndQuit(const juce::File& dir, const juce::String& title,
                              const juce::String& text);

void registerInstanceCallbacks(program::Program* program);

}  // namespace callbacks
}  // namespace drav
}  // namespace orv
