#pragma once

// The MIDI variant of the mapping editor, on the MIDI map itself: its edits are in force at
// once. While its waiting window is up it sits in the map's one-shot slot and takes the first
// note-on, program change or controller that arrives; every other message is ignored and
// keeps it waiting. Its default map is empty.

#include "orv/command/Editor.h"
#include "orv/command/map/MidiCommandMap.h"
#include "orv/util/Subscription.h"

namespace orv {
namespace command {

class MidiEditor : public Editor, public MidiCommandMap::PendingListener {
 public:
  MidiEditor(juce::ApplicationCommandManager* commandManager, MidiCommandMap* map);
  // Leaves the map's slot before anything else goes.
  ~MidiEditor() override;

  juce::String name() const override;
  bool isValid(const CommandMap::Key& key) const override { return true; }
  juce::String getDescription(const CommandMap::Key& key) const override;
  juce::String getWindowTitle() const override;

  // MIDI thread, with the map's lock held: a learnable message leaves the slot and goes, as
  // its normalised key, to setKey() on the message thread.
  void operator()(const juce::MidiMessage& message) override;
  using Editor::operator();

 protected:
  CommandMapProto getDefaultMap() const override { return {}; }
  void startWaiting() override;
  void stopWaiting() override;

 private:
  MidiCommandMap* const map_;
  // Made on the message thread, copied on the MIDI thread.
  const juce::Component::SafePointer<MidiEditor> self_;
  // Last: messages arrive on the MIDI thread.
  util::Subscription<MidiCommandMap::PendingListener> subscription_{this};
};

}  // namespace command
}  // namespace orv
