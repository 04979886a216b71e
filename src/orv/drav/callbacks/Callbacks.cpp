/*
 * Collects the registration of all command groups behind one call, and supplies the callbacks for
 * the clipboard, undo, CD and mapping commands. The mapping callbacks look up the instance when
 * the command runs, not when it is registered, so registration needs no finished instance.
 */
#include "orv/drav/callbacks/Callbacks.h"

#include "orv/command/MappingCommands.h"
#include "orv/command/map/MidiCommandMap.h"
#include "orv/drav/Instance.h"
#include "orv/drav/callbacks/ApplyCallbacks.h"
#include "orv/drav/callbacks/GlobalCallbacks.h"
#include "orv/drav/callbacks/InstanceCallbacks.h"
#include "orv/drav/callbacks/Plain.h"
#include "orv/drav/callbacks/RepeatedCallbacks.h"
#include "orv/drav/commands/Command.pb.h"
#include "orv/drav/commands/DravProgram.h"
#include "orv/program/JuceModel.h"
#include "orv/util/Cuttable.h"
#include "orv/util/Undo.h"
#include "orv/util/cd/CD.h"

namespace orv {
namespace drav {
namespace callbacks {
namespace {

void copy() { util::copyToClipboard(); }
void cut() { util::cutToClipboard(); }
void del() { util::cutNoClipboard(); }
void paste() { util::pasteFromClipboard(); }

// Null while there is no instance or it has no model; the callers then do nothing. The manager is
// reached through the model, so it is fetched anew for each command and not kept.
juce::ApplicationCommandManager* commandManager() {
  return INSTANCE && INSTANCE->model_ ? &INSTANCE->model_->commandManager() : nullptr;
}

void keyboardMappings() {
  if (auto* manager = commandManager())
    command::keyboardMappings(manager);
}

void midiMappings() {
  if (auto* manager = commandManager())
    command::midiMappings(manager, INSTANCE->midiCommandMap_.get());
}

void clearKeyboardMappings() {
  if (auto* manager = commandManager())
    command::clearKeyboardMappings(manager);
}

// Clearing needs the MIDI map but not the command manager, so the test is on the map itself.
void clearMidiMappings() {
  if (INSTANCE && INSTANCE->midiCommandMap_)
    command::clearMidiMappings(INSTANCE->midiCommandMap_.get());
}

// The editors of the key and MIDI maps, on the instance's command manager and MIDI map.
void registerMappingCallbacks(program::Program* program) {
  addPlain(program, Command::CLEAR_KEYBOARD_MAPPINGS, &clearKeyboardMappings);
  addPlain(program, Command::CLEAR_MIDI_MAPPINGS, &clearMidiMappings);
  addPlain(program, Command::KEYBOARD_MAPPINGS, &keyboardMappings);
  addPlain(program, Command::MIDI_MAPPINGS, &midiMappings);
}

// The clipboard, undo and CD commands of the layers below.
void registerFoundationCallbacks(program::Program* program) {
  addPlain(program, Command::COPY, &copy);
  addPlain(program, Command::CUT, &cut);
  addPlain(program, Command::DEL, &del);
  addPlain(program, Command::EJECT_CDS, &util::cd::ejectAll);
  addPlain(program, Command::PASTE, &paste);
  addPlain(program, Command::REDO, &util::redo);
  addPlain(program, Command::UNDO, &util::undo);
}

}  // namespace

// A group of commands gets its callbacks only through its call here, so a new group needs a line
// of its own.
void registerAll(DravProgram* program) {
  registerGlobalCallbacks(program);
  registerFoundationCallbacks(program);
  registerMappingCallbacks(program);
  registerInstanceCallbacks(program);
  registerApplyCallbacks(program);
  registerRepeatedCallbacks(program);
}

}  // namespace callbacks
}  // namespace drav
}  // namespace orv
