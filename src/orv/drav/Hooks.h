#pragma once

// The application's hooks into the record store: its start-up and shutdown (Hooks.cpp), the
// work of the two threads that deliver and write changed records (RecordThreads.cpp), and the
// moves of settings from elsewhere into the data directory (Migration.cpp).

#include <juce_core/juce_core.h>

namespace orv {
namespace app {
class GenericApplication;
}  // namespace app

namespace drav {

// Where imported settings wait for the next start: a directory beside the program's data
// directory, holding what the data directory is to hold.
juce::File stagedSettingsDirectory();

// The data directory as it was before the staged settings replaced it.
juce::File replacedSettingsDirectory();

// Puts staged settings in place of the data directory, which becomes the replaced one (an
// older replaced one is deleted). Nothing happens without a staged directory, or when it or the
// data directory is a symbolic link; a failed move puts the data directory back. True when the
// staged settings are now the data directory. Runs before any record is read.
bool installStagedSettings();

// Older versions kept the key bindings as a Commands record inside a "KeyboardBinding"
// directory: they become the program-wide key map, and the old file goes once the key map is
// safely on disk. Runs once the record store is built and its types are registered.
void convertOldKeyBindings();

// Swaps staged settings in (installStagedSettings), then builds the record store, registers every
// stored record type with its scope, moves the data of older on-disk layouts into the current
// one and makes the stored language the language of every text from now on, following each
// change of the program-wide settings. Runs on the message thread before any window or thread
// exists; the argument is not used.
void initialize(app::GenericApplication*);

// Delivers and writes the changes that are still waiting, stops following the language,
// deletes once more the directories whose writes were stopped (data::stopWritingIn), in case a
// write under way put a file back, empties the state broadcaster and tears the record store
// down. Runs last, on the message thread, once the threads that use the store have stopped;
// the argument is not used.
void shutdown(app::GenericApplication*);

// The "updateData" thread: delivers every changed record to its listeners under the
// message-manager lock, then waits until the next change wakes it (-1); stops (-2) when the
// lock could not be had because the thread is being stopped.
int updateData(juce::Thread* thread);

// The "writeData" thread: writes every delivered record to its file, then waits one period (-4).
// Its first pass first removes the temporary files that writes of processes killed in the
// middle of them left in the data directory.
int writeData(juce::Thread* thread);

}  // namespace drav
}  // namespace orv
