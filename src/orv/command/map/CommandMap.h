#pragma once

// The two-way map between keys and command ids that the key and MIDI editors edit and that is
// stored as a CommandMapProto. A keyboard key is a JUCE key-press text description, kept in
// JUCE's own spelling so that "command + c" and "ctrl + C" are one key; a MIDI key is the raw
// bytes of a message. A key belongs to at most one command. A keyboard map is used on the
// message thread only and takes no lock; a map made with a lock (the MIDI map) holds it in
// every operation, so that another thread may look keys up while the map is edited.

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <string>
#include <vector>

#include "orv/command/map/CommandMap.pb.h"

namespace orv {
namespace command {

class CommandMap : public juce::ChangeBroadcaster {
 public:
  using Key = std::string;
  using KeyList = std::vector<Key>;

  enum class Keys { KEYBOARD, MIDI };

  explicit CommandMap(Keys keys = Keys::KEYBOARD) : CommandMap(keys, nullptr) {}

  // JUCE's text description of the key press a keyboard key names; a text that names no key
  // press is kept as it is.
  static Key keyboardKey(const Key& key);

  // Refuses the recent-files ids that no map may bind (silently) and a key that is already
  // bound (with the alert sound); otherwise binds the key to the command. Leaves the command's
  // key list alone.
  bool addKey(const Key& key, int command);
  // addKey, and on success appends the key to the command's key list.
  bool add(const Key& key, int command);
  // Empties the map, then adds each key of each entry in order to the entry's id plus index;
  // an entry whose command is no id (see commandOf) is left out.
  void addCommands(const CommandMapProto& proto);

  // The command an entry binds, its id plus its index, into *command; false, logged, when that
  // sum is not a positive int (a stored or imported map may hold any numbers).
  static bool commandOf(const CommandMapEntry& entry, int* command);
  // One entry per command with a key, in ascending command order, split into bank and index.
  CommandMapProto getProto() const;

  // The command of a key, or 0.
  int getCommand(const Key& key) const;
  // The keys of a command in order, or none.
  KeyList getKeys(int command) const;

  // Editing, each followed by a change message (addCommands too).
  void removeKey(const Key& key);
  void removeKeyAt(int command, int position);
  void insertKey(const Key& key, int command, int position);

 protected:
  // A map whose every operation holds `lock` (not owned; null: none).
  CommandMap(Keys keys, juce::CriticalSection* lock) : keys_(keys), lock_(lock) {}

  // Holds the map's lock, if it has one, for its lifetime.
  class Guard {
   public:
    explicit Guard(juce::CriticalSection* lock) : lock_(lock) {
      if (lock_)
        lock_->enter();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (lock_)
        lock_->exit();
    }

   private:
    juce::CriticalSection* const lock_;
  };

 private:
  Key toKey(const Key& key) const { return keys_ == Keys::KEYBOARD ? keyboardKey(key) : key; }
  void changed();

  const Keys keys_;
  juce::CriticalSection* const lock_;
  std::map<Key, int> commandOf_;
  std::map<int, KeyList> keysOf_;
};

// The built-in default key map of the program's model; empty while there is none.
CommandMapProto builtInKeyMap();

// The keyboard map in force: the stored key map once one was read or stored, else the
// built-in default.
CommandMapProto keyboardMapInForce();

// Replaces the command manager's key presses with the keyboard map in force. A key runs only
// the first command it is bound to, even while that command is disabled.
void loadKeyboardBindings(juce::ApplicationCommandManager* commandManager);
// The same with the given map in place of the one in force.
void loadKeyboardBindings(juce::ApplicationCommandManager* commandManager,
                          const CommandMapProto& keyMap);

}  // namespace command
}  // namespace orv
