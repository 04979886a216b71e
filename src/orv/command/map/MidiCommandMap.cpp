/*
 * Turns MIDI messages into keys, keys into display text and incoming messages into commands. An
 * incoming message goes to the pending listener if there is one; otherwise its normalised key is
 * looked up and the command found is posted to the message thread. MidiEditor learns keys through
 * the same normalisation, so a learned key matches later messages that differ only in velocity.
 * The slot and the lookup share the map's lock, while commands run outside it.
 */
#include "orv/command/map/MidiCommandMap.h"

#include "orv/base/Text.h"
#include "orv/base/Trans.h"
#include "orv/program/JuceModel.h"

namespace orv {
namespace command {
namespace {

const Trans t_ACTIVE_SENSING("as", __FILE__, __LINE__);
const Trans t_SYSEX("sysex", __FILE__, __LINE__);
const Trans t_OFF("%s off", __FILE__, __LINE__);
const Trans t_PROGRAM_CHANGE("pc %d", __FILE__, __LINE__);
const Trans t_UNKNOWN("?", __FILE__, __LINE__);

// With this setting note 60 is shown as C3.
constexpr int MIDDLE_C_OCTAVE = 3;

juce::String noteName(int note) {
  return juce::MidiMessage::getMidiNoteName(note, true, true, MIDDLE_C_OCTAVE);
}

}  // namespace

CommandMap::Key MidiCommandMap::midiToString(const juce::MidiMessage& message) {
  // The length is given explicitly because the data may hold zero bytes, such as a controller
  // value of 0, where a C string would end.
  Key key(reinterpret_cast<const char*>(message.getRawData()),
          static_cast<size_t>(message.getRawDataSize()));
  // The closing zero is part of the key. describe() takes one byte off the end, so without it a
  // real data byte would be lost.
  key.push_back('\0');
  return key;
}

bool MidiCommandMap::isLearnable(const juce::MidiMessage& message) {
  // JUCE's isNoteOn() is false for a note-on with velocity 0, which means a release, so letting go
  // of a note is not learned.
  return message.isNoteOn() || message.isProgramChange() || message.isController();
}

CommandMap::Key MidiCommandMap::normalisedKey(const juce::MidiMessage& message) {
  // Velocity is fixed at 127: the same note struck at 30 or at 100 gives the same key.
  if (message.isNoteOn())
    return midiToString(juce::MidiMessage::noteOn(message.getChannel(), message.getNoteNumber(),
                                                  static_cast<juce::uint8>(127)));
  // Values fall into two halves, 0 to 63 as 0 and 64 to 127 as 127, so a pedal's press and release
  // can be two keys.
  if (message.isController())
    return midiToString(
        juce::MidiMessage::controllerEvent(message.getChannel(), message.getControllerNumber(),
                                           message.getControllerValue() < 64 ? 0 : 127));
  return midiToString(message);
}

juce::String MidiCommandMap::describe(const Key& key) {
  // Keys come from stored and imported files too: read no byte that is not there.
  const auto byte = [&key](size_t i) { return static_cast<int>(static_cast<juce::uint8>(key[i])); };
  // The message's own bytes, without the closing zero.
  const size_t size = key.empty() ? 0 : key.size() - 1;
  if (size == 0)
    return t_UNKNOWN;
  const int status = byte(0);
  if (status == 0xFE)
    return t_ACTIVE_SENSING;
  if (status == 0xF0)
    return t_SYSEX;
  // Drops the channel in the low four bits: 0x93, a note-on on channel 4, becomes 0x90.
  const int kind = status & 0xF0;
  if ((kind == 0x90 || kind == 0x80) && size >= 3) {
    const juce::String name = noteName(byte(1) & 0x7F);
    // A note-on with velocity 0 counts as a release, so the bytes 90 3C 00 are shown as "C3 off".
    if (kind == 0x90 && byte(2) > 0)
      return name;
    return fillPlaceholders(t_OFF, {name});
  }
  if (kind == 0xC0 && size >= 2)
    return juce::String(t_PROGRAM_CHANGE).replace("%d", juce::String(byte(1)));
  if (kind == 0xB0 && size >= 3) {
    const int controller = byte(1) & 0x7F;
    // JUCE names only some controllers: the others are shown by number.
    const char* name = juce::MidiMessage::getControllerName(controller);
    return (name ? juce::String(name) : juce::String(controller) + " ") + juce::String(byte(2));
  }
  return t_UNKNOWN;
}

void MidiCommandMap::setPendingListener(PendingListener* listener) {
  const juce::ScopedLock sl(lock_);
  pendingListener_ = listener;
}

void MidiCommandMap::clearPendingListener(PendingListener* listener) {
  const juce::ScopedLock sl(lock_);
  // Clears the slot only for its current holder, so a late call from one listener cannot push out
  // another.
  if (pendingListener_ == listener)
    pendingListener_ = nullptr;
}

int MidiCommandMap::getCommand(const juce::MidiMessage& message) const {
  return CommandMap::getCommand(normalisedKey(message));
}

void MidiCommandMap::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) {
  int command = 0;
  {
    // The listener is called with the lock held, so clearPendingListener() on another thread waits
    // until a running call has finished. A listener may therefore be destroyed once it has cleared
    // itself.
    const juce::ScopedLock sl(lock_);
    if (pendingListener_) {
      (*pendingListener_)(message);
      // While a listener waits no command runs, even for a message the listener ignores.
      return;
    }
    command = getCommand(message);
  }
  if (command)
    postCommand(command);
}

void MidiCommandMap::postCommand(int command) {
  // Only the id is captured. The model is looked up when the call runs, as it may be gone by then.
  juce::MessageManager::callAsync([command] {
    program::JuceModel* model = program::MODEL;
    if (!model)
      return;
    juce::ApplicationCommandTarget::InvocationInfo info(command);
    info.invocationMethod = juce::ApplicationCommandTarget::InvocationInfo::direct;
    // False makes the invocation synchronous; this already runs on the message thread.
    model->commandManager().invoke(info, false);
  });
}

}  // namespace command
}  // namespace orv
