/*
 * Moves mappings between three places: the map an editor works on, the stored record and the
 * bindings in use. The commands go outward, writing a changed or cleared map to its record, and
 * the keyboard commands then bind the keys again themselves. The two listeners of MapRecords go
 * the other way, from a delivered record to the bindings. For MIDI the edited map and the bindings
 * are the same object, so that side needs no rebinding step.
 */
#include "orv/command/MappingCommands.h"

#include "orv/base/Trans.h"
#include "orv/command/KeyStrokeEditor.h"
#include "orv/command/MidiEditor.h"
#include "orv/command/map/MidiCommandMap.h"
#include "orv/data/DataListener.h"
#include "orv/data/Proto.h"
#include "orv/gui/Dialog.h"
#include "orv/gui/DialogLocker.h"
#include "orv/gui/DialogOwner.h"
#include "orv/util/Subscription.h"

namespace orv {
namespace command {
namespace {

const Trans t_KEYBOARD_TITLE("Attach Commands To Keystrokes", __FILE__, __LINE__);
const Trans t_MIDI_TITLE("Attach Commands To MIDI events", __FILE__, __LINE__);
const Trans t_CLEAR_KEYBOARD("Clear Keyboard Mappings.", __FILE__, __LINE__);
const Trans t_CLEAR_KEYBOARD_QUESTION("Clear all keyboard mappings to factory default?", __FILE__,
                                      __LINE__);
const Trans t_CLEAR_MIDI("Clear MIDI Mappings.", __FILE__, __LINE__);
const Trans t_CLEAR_MIDI_QUESTION("Clear all MIDI mappings?", __FILE__, __LINE__);

bool confirm(const Trans& title, const Trans& message) {
  return gui::dialog::dialogs().ask(juce::MessageBoxIconType::InfoIcon, title, message, t_OK,
                                    t_CANCEL);
}

// Records are found by message type, and a bare CommandMapProto is the MIDI map's record. The
// wrapper type keeps the keyboard map from overwriting it.
void storeKeyboardMap(const CommandMapProto& map) {
  KeyStrokeCommandMapProto stored;
  *stored.mutable_map() = map;
  data::setProto(stored, data::UNDOABLE);
}

}  // namespace

bool displayEditorWindow(Editor* editor, const juce::String& title) {
  // Lives until the function returns, so the slot stays taken for the whole modal run.
  const gui::DialogLocker locker;
  if (!locker.holdsSlot()) {
    juce::LookAndFeel::getDefaultLookAndFeel().playAlertSound();
    return false;
  }
  editor->setDialogLocker(&locker);
  editor->build();

  juce::DialogWindow::LaunchOptions options;
  // The callers here keep the editor on their stack, so the dialog must not delete it. modified()
  // is also read from it after the dialog has closed.
  options.content.setNonOwned(editor);
  options.dialogTitle = title;
  options.dialogBackgroundColour = juce::Colours::white;
  options.escapeKeyTriggersCloseButton = true;
  options.resizable = true;
  options.useBottomRightCornerResizer = true;
  gui::runDialog(options);
  // The editor outlives this call but the locker does not, so no pointer to it may stay behind.
  editor->setDialogLocker(nullptr);
  return editor->modified();
}

void keyboardMappings(juce::ApplicationCommandManager* commandManager) {
  CommandMap map;
  // Loading goes through add(), so a repeated key or a refused id in the source map is dropped
  // here and is also absent from what is stored after a change.
  map.addCommands(keyboardMapInForce());
  KeyStrokeEditor editor(commandManager, &map);
  if (!displayEditorWindow(&editor, t_KEYBOARD_TITLE))
    return;
  storeKeyboardMap(map.getProto());
  // Reads the map back through keyboardMapInForce(), so it has to follow the store; before it, the
  // previous keys would be bound.
  loadKeyboardBindings(commandManager);
}

void midiMappings(juce::ApplicationCommandManager* commandManager, MidiCommandMap* map) {
  MidiEditor editor(commandManager, map);
  if (displayEditorWindow(&editor, t_MIDI_TITLE))
    data::setProto(map->getProto(), data::UNDOABLE);
}

void clearKeyboardMappings(juce::ApplicationCommandManager* commandManager) {
  if (!confirm(t_CLEAR_KEYBOARD, t_CLEAR_KEYBOARD_QUESTION))
    return;
  // Writes the built-in map as a stored map instead of removing the record, so
  // keyboardMapInForce() returns this copy from then on.
  storeKeyboardMap(builtInKeyMap());
  loadKeyboardBindings(commandManager);
}

void clearMidiMappings(MidiCommandMap* map) {
  if (!confirm(t_CLEAR_MIDI, t_CLEAR_MIDI_QUESTION))
    return;
  map->addCommands(CommandMapProto());
  data::setProto(map->getProto(), data::UNDOABLE);
}

// Deliveries come from the record store's delivery thread, which holds the message-manager
// lock, or from the thread that binds the listener.
class MapRecords::Keyboard : public data::DataListener<KeyStrokeCommandMapProto>,
                             private juce::AsyncUpdater {
 public:
  explicit Keyboard(juce::ApplicationCommandManager* commandManager)
      : commandManager_(commandManager) {}
  ~Keyboard() override {
    // Detached before the cancel: in the other order, a delivery between the two steps could
    // trigger an update that nothing cancels.
    subscription_.detach();
    cancelPendingUpdate();
  }

  // Binds the delivered map rather than reading the record again under the delivery's locks.
  void operator()(const KeyStrokeCommandMapProto& value) override {
    // Without the message-manager lock the key mappings must not be touched. The value is dropped
    // and handleAsyncUpdate() later reads the map in force, so several quick deliveries can end in
    // one rebind.
    if (!juce::MessageManager::existsAndIsLockedByCurrentThread()) {
      triggerAsyncUpdate();
      return;
    }
    loadKeyboardBindings(commandManager_, value.has_map() ? value.map() : builtInKeyMap());
  }

 private:
  void handleAsyncUpdate() override { loadKeyboardBindings(commandManager_); }

  juce::ApplicationCommandManager* const commandManager_;
  util::Subscription<data::DataListener<KeyStrokeCommandMapProto>> subscription_{this};
};

class MapRecords::Midi : public data::DataListener<CommandMapProto> {
 public:
  explicit Midi(MidiCommandMap* map) : map_(map) {}
  void operator()(const CommandMapProto& value) override { map_->addCommands(value); }

 private:
  MidiCommandMap* const map_;
  // Declared after map_, so it is built once the pointer is set and destroyed before it.
  util::Subscription<data::DataListener<CommandMapProto>> subscription_{this};
};

MapRecords::MapRecords(juce::ApplicationCommandManager* commandManager, MidiCommandMap* map)
    : keyboard_(std::make_unique<Keyboard>(commandManager)), midi_(std::make_unique<Midi>(map)) {}

// Defined here because unique_ptr needs the complete Keyboard and Midi types to delete them.
MapRecords::~MapRecords() = default;

void MapRecords::start() {
  keyboard_->initialiseLate();
  midi_->initialiseLate();
}

}  // namespace command
}  // namespace orv
