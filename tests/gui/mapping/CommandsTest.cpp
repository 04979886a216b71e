// The four mapping commands on the real record store: the editor's modal dialog driven from a
// timer that its modal loop runs, the maps stored and bound, read back by a new store from the
// same files, and undone.

#include <gtest/gtest.h>

#include <functional>

#include "MappingFixture.h"
#include "orv/command/Editor.h"
#include "orv/command/MappingCommands.h"
#include "orv/command/map/MidiCommandMap.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/UndoStack.h"
#include "orv/gui/DialogLocker.h"

namespace orv {
namespace test {
namespace {

using command::CommandMap;
using command::MidiCommandMap;
using juce::MidiMessage;

// The tests use this message in two forms, as the key string from normalisedKey and as the message
// itself in getCommand, and expect both to find the same binding.
const MidiMessage NOTE = MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100));

class CommandsTest : public MappingTest {
 protected:
  // Waits in the editor's modal loop for its dialog, does `action` with the editor, then
  // clicks its OK button.
  class Driver : private juce::Timer {
   public:
    // The timer has to run before the command is called, because the command returns only once its
    // dialog has closed. So a Driver is constructed ahead of the call it serves.
    explicit Driver(std::function<void(command::Editor*)> action = {})
        : action_(std::move(action)) {
      startTimer(10);
    }
    ~Driver() override { stopTimer(); }

    void timerCallback() override {
      auto* window = dynamic_cast<juce::DialogWindow*>(gui::getModal());
      // No dialog yet, or one not on screen: the timer keeps running and looks again 10 ms later.
      if (!window || !window->isShowing())
        return;
      // One driver answers one dialog. Stopping first keeps a later tick from overwriting the
      // title or clicking again.
      stopTimer();
      title = window->getName();
      // Read while the dialog is still open, as the program is expected to be enabled again once
      // the command returns. A null PROGRAM counts as disabled and keeps MODEL from being used.
      disabledMeanwhile = !program::PROGRAM || !program::MODEL->program()->isEnabled();
      auto* editor = dynamic_cast<command::Editor*>(window->getContentComponent());
      ASSERT_NE(editor, nullptr);
      if (action_)
        action_(editor);
      click(&editor->okButton());
      done = true;
    }

    juce::String title;
    bool disabledMeanwhile = false;
    // Stays false when no dialog showed, which is how a test tells that a command refused to open
    // one.
    bool done = false;

   private:
    const std::function<void(command::Editor*)> action_;
  };

  ProbeProgram::Options options() const override {
    ProbeProgram::Options result;
    // The probe leaves these four without a callback. SetUp adds the real functions for the two
    // keyboard commands; the tests call the MIDI ones directly, with a map of their own.
    result.commandsWithoutCallback = {Id::KEYBOARD_MAPPINGS, Id::MIDI_MAPPINGS,
                                      Id::CLEAR_KEYBOARD_MAPPINGS, Id::CLEAR_MIDI_MAPPINGS};
    return result;
  }

  void SetUp() override {
    MappingTest::SetUp();
    namespace callback = util::thread::callback;
    program_->addCallback(Id::KEYBOARD_MAPPINGS,
                          callback::make(&command::keyboardMappings, &manager()));
    program_->addCallback(Id::CLEAR_KEYBOARD_MAPPINGS,
                          callback::make(&command::clearKeyboardMappings, &manager()));
    command::loadKeyboardBindings(&manager());
  }

  int commandOfKey(const juce::KeyPress& key) {
    return manager().getKeyMappings()->findCommandForKeyPress(key);
  }

  command::KeyStrokeCommandMapProto storedKeys() {
    return data::getProto<command::KeyStrokeCommandMapProto>(data::global());
  }

  // Stores a keyboard map in which `key` runs `command`, and binds it.
  void storeKeyMoved(const std::string& key, int command, data::Undoable undoable) {
    // Starts from the whole map in force, so the other bindings survive. The key is removed before
    // it is added: "s" leaves TOGGLE_STRETCH_ENABLE and then runs OPEN alone.
    CommandMap map;
    map.addCommands(command::keyboardMapInForce());
    map.removeKey(key);
    map.add(key, command);
    command::KeyStrokeCommandMapProto stored;
    *stored.mutable_map() = map.getProto();
    // The record comes first, since loadKeyboardBindings is handed only the manager and no map.
    data::setProto(stored, undoable);
    command::loadKeyboardBindings(&manager());
  }

  static juce::KeyPress ctrl(char c) {
    return juce::KeyPress(c, juce::ModifierKeys::ctrlModifier, 0);
  }
};

TEST_F(CommandsTest, OkWithoutAChangeStoresNothing) {
  // Without an enabled undo stack, canUndo() below would prove nothing.
  data::getDC()->undoStack()->enable();
  Driver driver;
  command::keyboardMappings(&manager());
  ASSERT_TRUE(driver.done);
  EXPECT_EQ(driver.title, "Attach Commands To Keystrokes");
  EXPECT_TRUE(driver.disabledMeanwhile);
  EXPECT_TRUE(program_->isEnabled());
  EXPECT_FALSE(storedKeys().has_map());
  EXPECT_FALSE(data::getDC()->undoStack()->canUndo());
  EXPECT_EQ(gui::getModal(), nullptr);

  // Another dialog open: nothing shows (a dialog would be closed by the driver).
  const gui::DialogLocker other;
  Driver unused;
  command::MidiCommandMap midi;
  command::midiMappings(&manager(), &midi);
  EXPECT_FALSE(unused.done);
}

TEST_F(CommandsTest, ClearKeyboardMappingsBringsCtrlKBackToTheEditor) {
  storeKeyMoved("command + k", Id::OPEN, data::NOT_UNDOABLE);
  ASSERT_EQ(commandOfKey(ctrl('k')), Id::OPEN);

  // Only the first box is refused. The queue is then empty, so the second call gets the default
  // answer, OK.
  dialogs_.answers = {false};
  command::clearKeyboardMappings(&manager());
  EXPECT_EQ(commandOfKey(ctrl('k')), Id::OPEN);
  command::clearKeyboardMappings(&manager());
  EXPECT_EQ(dialogs_.boxes,
            (std::vector<juce::String>{"Clear Keyboard Mappings.", "Clear Keyboard Mappings."}));
  // Clearing stores the program's default map, whereas clearing the MIDI map leaves a record
  // without entries.
  EXPECT_EQ(storedKeys().map().SerializeAsString(), model_->impl()->keyMap().SerializeAsString());
  EXPECT_EQ(commandOfKey(ctrl('k')), Id::KEYBOARD_MAPPINGS);

  // A real Ctrl+K runs the command, whose editor opens on the default map.
  juce::Component target;
  target.setWantsKeyboardFocus(true);
  target.addKeyListener(manager().getKeyMappings());
  TestWindow window(&target, 200, 100);
  ASSERT_TRUE(window.focus(&target));
  // Copied out during the modal loop, because the editor belongs to a dialog that is gone when the
  // keys are compared.
  CommandMap::KeyList keysOfEditor, keysOfOpen;
  Driver driver([&](command::Editor* editor) {
    keysOfEditor = editor->getKeys(Id::KEYBOARD_MAPPINGS);
    keysOfOpen = editor->getKeys(Id::OPEN);
  });
  window.press(ctrl('k'));
  // The driver sets done right after its click, when the dialog may still be modal, so both
  // conditions are awaited.
  ASSERT_TRUE(pumpUntil([&] { return driver.done && gui::getModal() == nullptr; }));
  EXPECT_EQ(keysOfEditor, CommandMap::KeyList{"ctrl + K"});
  EXPECT_EQ(keysOfOpen, CommandMap::KeyList{"ctrl + O"});
  target.removeKeyListener(manager().getKeyMappings());
}

TEST_F(CommandsTest, ClearedMidiMapRunsNothingAlsoFromANewStore) {
  const std::string note = MidiCommandMap::normalisedKey(NOTE);
  // The MIDI map as a new start fills it: from its record as read from the files.
  const auto afterRestart = [this, &note] {
    // Pending changes must reach the files before deleteDC drops the store. The new store knows no
    // record types until they are registered again.
    data::getDC()->updater()->update();
    data::getDC()->updater()->write();
    data::deleteDC();
    registerRecords();
    // A new map has no binding for the note, so whatever command is found came from the record.
    MidiCommandMap map;
    command::MapRecords records(&manager(), &map);
    records.start();
    return map.getCommand(note);
  };

  auto map = std::make_unique<MidiCommandMap>();
  auto records = std::make_unique<command::MapRecords>(&manager(), map.get());
  records->start();
  // A key number of -1 adds a key, where 0 or more would replace the one at that index.
  Driver driver([&note](command::Editor* editor) { editor->addKey(Id::OPEN, note, -1); });
  command::midiMappings(&manager(), map.get());
  ASSERT_TRUE(driver.done);
  EXPECT_EQ(driver.title, "Attach Commands To MIDI events");
  EXPECT_EQ(map->getCommand(NOTE), Id::OPEN);
  // The records object goes before afterRestart deletes the store it was started on.
  records.reset();
  EXPECT_EQ(afterRestart(), Id::OPEN);

  map = std::make_unique<MidiCommandMap>();
  records = std::make_unique<command::MapRecords>(&manager(), map.get());
  records->start();
  ASSERT_EQ(map->getCommand(NOTE), Id::OPEN);
  command::clearMidiMappings(map.get());
  EXPECT_EQ(dialogs_.boxes.back(), "Clear MIDI Mappings.");
  EXPECT_EQ(map->getCommand(NOTE), 0);
  EXPECT_EQ(data::getProto<command::CommandMapProto>(data::global()).entry_size(), 0);
  records.reset();
  EXPECT_EQ(afterRestart(), 0);
}

TEST_F(CommandsTest, UndoingAStoredMapBindsTheOldKeysAgain) {
  MidiCommandMap map;
  command::MapRecords records(&manager(), &map);
  records.start();
  data::getDC()->undoStack()->enable();
  const juce::KeyPress s('s');
  ASSERT_EQ(commandOfKey(s), Id::TOGGLE_STRETCH_ENABLE);

  storeKeyMoved("s", Id::OPEN, data::UNDOABLE);
  data::getDC()->updater()->update();
  ASSERT_EQ(commandOfKey(s), Id::OPEN);
  // True undoes and false redoes. From here the test no longer calls loadKeyboardBindings, so the
  // keys can change only through the records started above.
  data::getDC()->undoStack()->undoOrRedo(true);
  data::getDC()->updater()->update();
  EXPECT_EQ(commandOfKey(s), Id::TOGGLE_STRETCH_ENABLE);
  data::getDC()->undoStack()->undoOrRedo(false);
  data::getDC()->updater()->update();
  EXPECT_EQ(commandOfKey(s), Id::OPEN);

  // The MIDI map follows its record the same way.
  map.add(MidiCommandMap::normalisedKey(NOTE), Id::OPEN);
  // The note was added to the map by hand, so finding 0 after the undo shows that the restored
  // record was loaded back into it.
  data::setProto(map.getProto(), data::UNDOABLE);
  data::getDC()->updater()->update();
  data::getDC()->undoStack()->undoOrRedo(true);
  data::getDC()->updater()->update();
  EXPECT_EQ(map.getCommand(NOTE), 0);
}

}  // namespace
}  // namespace test
}  // namespace orv
