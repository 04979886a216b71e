#pragma once

// The command map whose keys are MIDI messages. It hears every message of every enabled MIDI
// input on JUCE's MIDI thread, looks the message up under its lock and posts the command's id
// to the message thread, where the model's command manager runs it; the model is looked up
// only then, so a message that arrives as the program ends runs nothing. While a listener
// waits in its one-shot slot (the MIDI editor learning a binding) every message goes to that
// listener instead and runs no command; the listener clears the slot once it has taken a
// message, or when it stops waiting.
//
// A MIDI key is the message's raw bytes followed by one zero byte. Keys are normalised as
// they are learned and looked up: a note-on at velocity 127, a controller's value to 0 below
// 64 and to 127 from 64 on; a program change and every other message stay as they are.

#include <juce_audio_devices/juce_audio_devices.h>

#include "orv/command/map/CommandMap.h"
#include "orv/util/Listener.h"

namespace orv {
namespace command {

class MidiCommandMap : public CommandMap, public juce::MidiInputCallback {
 public:
  using PendingListener = util::Listener<const juce::MidiMessage&>;

  MidiCommandMap() : CommandMap(Keys::MIDI, &lock_) {}
  MidiCommandMap(const MidiCommandMap&) = delete;
  MidiCommandMap& operator=(const MidiCommandMap&) = delete;

  // MIDI thread. The pending listener, if any, is called with the map's lock held and must
  // only store what it needs and post the rest to the message thread.
  void handleIncomingMidiMessage(juce::MidiInput* source,
                                 const juce::MidiMessage& message) override;

  // Puts `listener` in the one-shot slot: it gets every message until it clears the slot.
  void setPendingListener(PendingListener* listener);
  // Empties the slot if it holds `listener`. When it returns, the MIDI thread is not calling
  // `listener` and will not.
  void clearPendingListener(PendingListener* listener);

  // The command a message runs, looked up by its normalised key; 0 for none.
  int getCommand(const juce::MidiMessage& message) const;
  using CommandMap::getCommand;

  // The key of a message as it is: its bytes and one zero byte.
  static Key midiToString(const juce::MidiMessage& message);
  // The key that learning stores for a message, and that looking it up uses.
  static Key normalisedKey(const juce::MidiMessage& message);
  // Whether learning takes this message: a note-on above velocity 0, a program change or a
  // controller.
  static bool isLearnable(const juce::MidiMessage& message);
  // The name of a key for display, translated.
  static juce::String describe(const Key& key);

  // Runs a command on the message thread through the model's command manager, as if it had
  // been chosen; nothing when there is no model then. Any thread.
  static void postCommand(int command);

 private:
  // Guards the slot and both key maps; every operation of the map holds it.
  mutable juce::CriticalSection lock_;
  PendingListener* pendingListener_ = nullptr;
};

}  // namespace command
}  // namespace orv
