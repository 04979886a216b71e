#pragma once

// The application's hooks into the record store: its start-up and shutdown, and the work of the
// two threads that deliver and write changed records.

#include <juce_core/juce_core.h>

namespace orv {
namespace app {
class GenericApplication;
}  // namespace app

namespace drav {

// Builds the record store, registers every stored record type with its scope and moves the
// data of older on-disk layouts into the current one. Runs on the message thread before any
// window or thread exists; the argument is not used.
void initialize(app::GenericApplication*);

// Delivers and writes the changes that are still waiting, empties the state broadcaster and
// tears the record store down. Runs last, on the message thread, once the threads that use the
// store have stopped; the argument is not used.
void shutdown(app::GenericApplication*);

// The "updateData" thread: delivers every changed record to its listeners under the
// message-manager lock, then waits until the next change wakes it (-1); stops (-2) when the
// lock could not be had because the thread is being stopped.
int updateData(juce::Thread* thread);

// The "writeData" thread: writes every delivered record to its file, then waits one period (-4).
int writeData(juce::Thread* thread);

}  // namespace drav
}  // namespace orv
