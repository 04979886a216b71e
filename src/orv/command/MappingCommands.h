#pragma once

// The commands that open the mapping editors and clear the maps, and the records that keep
// the bindings in force: the keyboard map is the program-wide KeyStrokeCommandMapProto
// record, the MIDI map the program-wide CommandMapProto record. All run on the message
// thread; the boxes and the editor's dialog are modal and the calls wait for them.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "orv/command/map/CommandMap.pb.h"

namespace orv {
namespace command {

class Editor;
class MidiCommandMap;

// Shows the editor in a modal dialog titled `title` and returns whether the editor changed
// its map; false at once, with the alert sound, while another dialog is open.
bool displayEditorWindow(Editor* editor, const juce::String& title);

// KEYBOARD_MAPPINGS: edits a copy of the keyboard map in force; a changed map is stored
// (undoably) and bound.
void keyboardMappings(juce::ApplicationCommandManager* commandManager);

// MIDI_MAPPINGS: edits the MIDI map itself; a changed map is stored (undoably).
void midiMappings(juce::ApplicationCommandManager* commandManager, MidiCommandMap* map);

// CLEAR_KEYBOARD_MAPPINGS: after OK, stores the built-in key map (undoably) and binds it.
void clearKeyboardMappings(juce::ApplicationCommandManager* commandManager);

// CLEAR_MIDI_MAPPINGS: after OK, empties the MIDI map and stores it (undoably).
void clearMidiMappings(MidiCommandMap* map);

// Follows both records, so that whatever changes them (an undo or a redo included) changes
// the bindings too: each delivery of the keyboard record binds the keyboard map in force
// again, each delivery of the MIDI record refills the MIDI map. Made by the owner of the MIDI
// map once the commands are registered; both arguments outlive it.
class MapRecords {
 public:
  MapRecords(juce::ApplicationCommandManager* commandManager, MidiCommandMap* map);
  ~MapRecords();

  // Binds to both program-wide records and applies their values. Message thread.
  void start();

 private:
  class Keyboard;
  class Midi;

  const std::unique_ptr<Keyboard> keyboard_;
  const std::unique_ptr<Midi> midi_;
};

}  // namespace command
}  // namespace orv
