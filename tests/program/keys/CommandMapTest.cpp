// The command map: keys in JUCE's spelling, the refused ids, the built-in key map's two
// duplicate keys and the stored form with its banks.

#include <gtest/gtest.h>

#include "orv/command/map/CommandMap.h"
#include "support/program/ModelFixture.h"

namespace orv {
namespace test {
namespace {

using command::CommandMap;

// Counts the alert sounds that refused keys play.
class CountingLookAndFeel : public juce::LookAndFeel_V4 {
 public:
  // JUCE keeps only a bare pointer to the default look-and-feel, so the destructor takes it back
  // before the object goes. The instance must outlive each call that may play an alert.
  CountingLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel(this); }
  ~CountingLookAndFeel() override { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }
  void playAlertSound() override { ++alerts; }

  int alerts = 0;
};

class CommandMapTest : public ModelTest {
 protected:
  // GoogleTest makes a new fixture for each test, so the count of alerts starts at 0 each time.
  CountingLookAndFeel lookAndFeel_;
};

TEST_F(CommandMapTest, OneKeyHasOneSpelling) {
  CommandMap map;
  EXPECT_TRUE(map.add("command + c", Id::COPY));
  // Both spellings come down to one key. The first binding wins: the second add returns false,
  // sounds one alert and leaves COPY in place.
  EXPECT_FALSE(map.add("ctrl + C", Id::COPY_ALL_LOOP_POINTS));
  EXPECT_EQ(lookAndFeel_.alerts, 1);
  EXPECT_EQ(map.getCommand("ctrl + C"), Id::COPY);
  EXPECT_EQ(map.getCommand("command + c"), Id::COPY);
  // Keys are handed back in the normalised spelling, not in the one they were added with.
  EXPECT_EQ(map.getKeys(Id::COPY), CommandMap::KeyList{"ctrl + C"});
  EXPECT_TRUE(map.getKeys(Id::COPY_ALL_LOOP_POINTS).empty());

  // The built-in map's two blanks name the same key as one.
  EXPECT_TRUE(map.add("command  + '", Id::ZOOM_TO_SELECTION));
  EXPECT_EQ(map.getCommand("ctrl + '"), Id::ZOOM_TO_SELECTION);

  // MIDI keys are bytes, compared as they are.
  CommandMap midi(CommandMap::Keys::MIDI);
  // The two keys differ in their last byte alone, 7f against 7e, and still count as two, so
  // neither add is refused.
  EXPECT_TRUE(midi.add(std::string("\x90\x3c\x7f", 3), Id::OPEN));
  EXPECT_TRUE(midi.add(std::string("\x90\x3c\x7e", 3), Id::CLOSE_FILE));
  EXPECT_EQ(midi.getCommand(std::string("\x90\x3c\x7f", 3)), Id::OPEN);
  EXPECT_EQ(midi.getCommand("ctrl + C"), 0);
}

TEST_F(CommandMapTest, RecentFilesPastTheTenthAreRefusedSilently) {
  CommandMap map;
  // A refused id must not use up its key: x stays unbound here and is free for RECENT_FILES + 5
  // below. Unlike a duplicate key, a refused id sounds no alert.
  EXPECT_FALSE(map.add("x", Id::RECENT_FILES + 15));
  EXPECT_FALSE(map.add("y", Id::RECENT_FILES + 99));
  EXPECT_EQ(lookAndFeel_.alerts, 0);
  EXPECT_EQ(map.getCommand("x"), 0);
  EXPECT_TRUE(map.add("x", Id::RECENT_FILES + 5));
  EXPECT_EQ(map.getCommand("x"), Id::RECENT_FILES + 5);
  EXPECT_EQ(lookAndFeel_.alerts, 0);
}

TEST_F(CommandMapTest, DefaultMapRefusesOnlyItsTwoDuplicates) {
  build();
  const command::CommandMapProto& keyMap = model_->impl()->keyMap();
  // Pins the size of the built-in map, so adding or dropping an entry there means changing this
  // number too.
  EXPECT_EQ(keyMap.entry_size(), 80);
  CommandMap map;
  map.addCommands(keyMap);
  // One alert for each duplicate key. Entries are added in order and the earlier binding stays,
  // which is why COPY and PASTE answer below while the two loop point commands end up without
  // keys.
  EXPECT_EQ(lookAndFeel_.alerts, 2);
  EXPECT_EQ(map.getCommand("command + c"), Id::COPY);
  EXPECT_EQ(map.getCommand("command + v"), Id::PASTE);
  EXPECT_TRUE(map.getKeys(Id::COPY_ALL_LOOP_POINTS).empty());
  EXPECT_TRUE(map.getKeys(Id::PASTE_OVER_LOOP_POINTS).empty());
  EXPECT_TRUE(map.getKeys(Id::EXPORT_FILE).empty());
  EXPECT_EQ(map.getCommand("3"), Id::JUMP + 7);
  EXPECT_EQ(map.getCommand("command + cursor right"), Id::JUMP_SELECTED + 4);
  EXPECT_EQ(map.getCommand("alt + shift + cursor left"), Id::SELECT_ONLY + 0);
  EXPECT_EQ(map.getCommand("option + cursor right"), Id::SELECT_ONLY + 3);
  EXPECT_EQ(map.getCommand("command + q"), Id::QUIT);
  EXPECT_EQ(map.getKeys(Id::TOGGLE_START_STOP), (CommandMap::KeyList{"spacebar", "return"}));
}

TEST_F(CommandMapTest, StoredFormRoundTripsWithBanks) {
  build();
  CommandMap map;
  map.addCommands(model_->impl()->keyMap());
  const command::CommandMapProto proto = map.getProto();

  // Ascending commands, each split into its bank and the index in it.
  int previous = -1;
  // Bank plus index gives back the whole id. Strictly rising ids also prove that no command is
  // stored twice, and a command without keys must not be stored at all.
  for (const command::CommandMapEntry& entry : proto.entry()) {
    const int id = static_cast<int>(entry.id()) + entry.index();
    EXPECT_GT(id, previous);
    EXPECT_EQ(entry.id() % command::Command::BANK_SIZE, 0u);
    EXPECT_LT(entry.index(), command::Command::BANK_SIZE);
    EXPECT_GT(entry.key_size(), 0);
    previous = id;
  }
  const auto find = [&proto](int id) {
    for (const command::CommandMapEntry& entry : proto.entry())
      if (static_cast<int>(entry.id()) + entry.index() == id)
        return entry;
    // An entry that isn't found comes back with id and index 0, so a missing JUMP + 7 fails the
    // check for index 7.
    return command::CommandMapEntry();
  };
  EXPECT_EQ(find(Id::JUMP + 7).id(), static_cast<uint32_t>(Id::JUMP));
  EXPECT_EQ(find(Id::JUMP + 7).index(), 7);
  // TOGGLE_START_STOP lies in the first bank, so its bank is 0 and its index is the id itself.
  EXPECT_EQ(find(Id::TOGGLE_START_STOP).id(), 0u);
  EXPECT_EQ(find(Id::TOGGLE_START_STOP).index(), static_cast<int>(Id::TOGGLE_START_STOP));

  CommandMap copy;
  copy.addCommands(proto);
  // Comparing the serialised bytes covers the order of entries and of their keys as well as their
  // content.
  EXPECT_EQ(copy.getProto().SerializeAsString(), proto.SerializeAsString());
  for (const char* key : {"1", "0", "shift + )", "command + 0", "alt + cursor left", "numpad *"})
    EXPECT_EQ(copy.getCommand(key), map.getCommand(key)) << key;
  // The loop above would also pass if both maps answered 0, so one key is checked to be bound.
  EXPECT_NE(copy.getCommand("command + 0"), 0);
}

TEST_F(CommandMapTest, EditsKeepBothSidesInStep) {
  CommandMap map;
  map.add("a", Id::OPEN);
  map.add("b", Id::OPEN);
  // Index 1 puts the new key between the two present: A, B becomes A, C, B.
  map.insertKey("c", Id::OPEN, 1);
  EXPECT_EQ(map.getKeys(Id::OPEN), (CommandMap::KeyList{"A", "C", "B"}));
  map.removeKey("c");
  EXPECT_EQ(map.getCommand("c"), 0);
  map.removeKeyAt(Id::OPEN, 0);
  EXPECT_EQ(map.getKeys(Id::OPEN), CommandMap::KeyList{"B"});
  EXPECT_EQ(map.getCommand("a"), 0);
  // Removals with nothing to remove: OPEN has one key left, so index 3 is past its end, CLOSE_FILE
  // has no keys and z was never bound. The three calls together log just the two errors below.
  map.removeKeyAt(Id::OPEN, 3);
  map.removeKeyAt(Id::CLOSE_FILE, 0);
  map.removeKey("z");
  EXPECT_EQ(errors(),
            (std::vector<std::string>{"Couldn't find index 3", "Couldn't remove message"}));
  // Adding succeeds only if removeKeyAt also freed the key for lookup, not just dropped it from
  // OPEN's list.
  EXPECT_TRUE(map.add("a", Id::CLOSE_FILE));
}

}  // namespace
}  // namespace test
}  // namespace orv
