/*
 * Learns a MIDI key through the map's pending-listener slot, which startWaiting() takes and
 * stopWaiting() gives back. The message is reduced to a key on the MIDI thread, and only that key
 * crosses to the message thread, where setKey() runs.
 */
#include "orv/command/MidiEditor.h"

#include "orv/base/Trans.h"

namespace orv {
namespace command {
namespace {

const Trans t_MIDI("MIDI", __FILE__, __LINE__);
const Trans t_WAITING("Waiting for a MIDI note, program change or controller...", __FILE__,
                      __LINE__);

}  // namespace

MidiEditor::MidiEditor(juce::ApplicationCommandManager* commandManager, MidiCommandMap* map)
    : Editor(commandManager, map), map_(map), self_(this) {}

MidiEditor::~MidiEditor() { map_->clearPendingListener(this); }

juce::String MidiEditor::name() const { return t_MIDI; }

juce::String MidiEditor::getDescription(const CommandMap::Key& key) const {
  return MidiCommandMap::describe(key);
}

juce::String MidiEditor::getWindowTitle() const { return t_WAITING; }

void MidiEditor::operator()(const juce::MidiMessage& message) {
  if (!MidiCommandMap::isLearnable(message))
    return;
  // Left before the key is posted, so one wait learns one message. This thread already holds the
  // map's lock; juce::CriticalSection is re-entrant, so taking it again does not block.
  map_->clearPendingListener(this);
  const CommandMap::Key key = MidiCommandMap::normalisedKey(message);
  // The editor may be deleted before the call runs; the SafePointer is then null and the key is
  // dropped.
  juce::MessageManager::callAsync([self = self_, key] {
    if (MidiEditor* editor = self.getComponent())
      editor->setKey(key);
  });
}

void MidiEditor::startWaiting() { map_->setPendingListener(this); }

void MidiEditor::stopWaiting() { map_->clearPendingListener(this); }

}  // namespace command
}  // namespace orv
