/*
 * Keeps two indexes in step: from key to command, and from command to its ordered list of keys. A
 * key has to be accepted by the first index before it enters the second, so a refused key changes
 * neither. Stored maps are read and written as entries whose id and index add up to the command.
 * The free functions at the end choose which keyboard map applies and copy it into JUCE's key
 * mappings.
 */
#include "orv/command/map/CommandMap.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "orv/base/Text.h"
#include "orv/command/Command.pb.h"
#include "orv/data/Global.h"
#include "orv/data/Proto.h"
#include "orv/program/JuceModel.h"
#include "orv/program/JuceModelImpl.h"

namespace orv {
namespace command {

namespace {

// The recent-files ids past the ones that name a file: no map may bind them.
constexpr int FIRST_REFUSED = 220011;
constexpr int LAST_REFUSED = 220099;

}  // namespace

bool CommandMap::commandOf(const CommandMapEntry& entry, int* command) {
  // Added in 64 bits because the sum can pass the int range: id 2147483647 with index 1 gives
  // 2147483648, which is refused instead of overflowing.
  const std::int64_t sum = std::int64_t{entry.id()} + entry.index();
  if (sum <= 0 || sum > std::numeric_limits<int>::max()) {
    LOG(ERROR) << "Key map entry refused: id " << entry.id() << " index " << entry.index()
               << " names no command";
    return false;
  }
  *command = static_cast<int>(sum);
  return true;
}

CommandMap::Key CommandMap::keyboardKey(const Key& key) {
  const juce::KeyPress press = juce::KeyPress::createFromDescription(toJuce(key));
  // An invalid press has an empty description, which would turn all unreadable texts into one and
  // the same key; returning the text keeps them apart.
  return press.isValid() ? press.getTextDescription().toStdString() : key;
}

bool CommandMap::addKey(const Key& key, int command) {
  // Guards nest: add() and insertKey() arrive here with the lock already held, which works because
  // juce::CriticalSection is re-entrant.
  const Guard guard(lock_);
  if (command >= FIRST_REFUSED && command <= LAST_REFUSED)
    return false;
  // emplace() leaves an existing binding alone, so the first command to claim a key keeps it.
  // Adding a key again to its own command is refused too.
  if (!commandOf_.emplace(toKey(key), command).second) {
    juce::LookAndFeel::getDefaultLookAndFeel().playAlertSound();
    return false;
  }
  return true;
}

bool CommandMap::add(const Key& key, int command) {
  const Guard guard(lock_);
  if (!addKey(key, command))
    return false;
  // Listed in the same spelling as in commandOf_; otherwise removeKey() would not find it in the
  // list.
  keysOf_[command].push_back(toKey(key));
  return true;
}

void CommandMap::addCommands(const CommandMapProto& proto) {
  // Held from the clearing to the last key, so a lookup on another thread never meets a
  // half-filled map.
  const Guard guard(lock_);
  commandOf_.clear();
  keysOf_.clear();
  for (const CommandMapEntry& entry : proto.entry()) {
    int command;
    if (!commandOf(entry, &command))
      continue;
    // If entries for commands 5 and 9 both list a key, the earlier entry keeps it and the later
    // one is refused with the alert sound.
    for (const std::string& key : entry.key())
      add(key, command);
  }
  changed();
}

CommandMapProto CommandMap::getProto() const {
  const Guard guard(lock_);
  CommandMapProto proto;
  for (const auto& keys : keysOf_) {
    // Removing a command's last key leaves an empty list behind, which is not written.
    if (keys.second.empty())
      continue;
    CommandMapEntry* entry = proto.add_entry();
    // Integer division drops the remainder and gives the start of the bank. If BANK_SIZE were
    // 1000, command 12034 would become id 12000 and index 34, which commandOf() adds up to 12034
    // again.
    const int bank = keys.first / Command::BANK_SIZE * Command::BANK_SIZE;
    entry->set_id(static_cast<uint32_t>(bank));
    entry->set_index(keys.first - bank);
    for (const Key& key : keys.second)
      entry->add_key(key);
  }
  return proto;
}

int CommandMap::getCommand(const Key& key) const {
  const Guard guard(lock_);
  const auto found = commandOf_.find(toKey(key));
  // 0 can stand for "not bound" because commandOf() lets only positive ids in from a stored map.
  return found == commandOf_.end() ? 0 : found->second;
}

CommandMap::KeyList CommandMap::getKeys(int command) const {
  const Guard guard(lock_);
  const auto found = keysOf_.find(command);
  return found == keysOf_.end() ? KeyList() : found->second;
}

void CommandMap::removeKey(const Key& text) {
  const Guard guard(lock_);
  const Key key = toKey(text);
  const auto command = commandOf_.find(key);
  if (command == commandOf_.end())
    return;
  // Both positions are found before anything is erased, so a mismatch is logged and leaves the two
  // indexes as they were. A key bound by addKey() alone ends here, as it is in no list.
  const auto keys = keysOf_.find(command->second);
  if (keys == keysOf_.end()) {
    LOG(ERROR) << "Couldn't remove message";
    LOG(ERROR) << "Couldn't erase key " << key;
    return;
  }
  const auto position = std::find(keys->second.begin(), keys->second.end(), key);
  if (position == keys->second.end()) {
    LOG(ERROR) << "Couldn't erase key " << key;
    return;
  }
  keys->second.erase(position);
  commandOf_.erase(command);
  changed();
}

void CommandMap::removeKeyAt(int command, int position) {
  const Guard guard(lock_);
  const auto keys = keysOf_.find(command);
  if (keys == keysOf_.end()) {
    LOG(ERROR) << "Couldn't remove message";
    return;
  }
  if (position < 0 || position >= static_cast<int>(keys->second.size())) {
    LOG(ERROR) << "Couldn't find index " << position;
    return;
  }
  // Reads the key's text from the list, so it must come before that element is erased.
  commandOf_.erase(keys->second[static_cast<size_t>(position)]);
  keys->second.erase(keys->second.begin() + position);
  changed();
}

void CommandMap::insertKey(const Key& text, int command, int position) {
  const Guard guard(lock_);
  const Key key = toKey(text);
  if (!addKey(key, command))
    return;
  KeyList& keys = keysOf_[command];
  // Clamps the position to the list: with two keys, -1 inserts at 0 and 9 inserts at 2, the end.
  // The max() comes before the cast, since -1 as a size_t would be huge and land at the end.
  const size_t at = std::min(keys.size(), static_cast<size_t>(std::max(position, 0)));
  keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(at), key);
  changed();
}

// Callers still hold the lock here. ChangeBroadcaster delivers this message later on the message
// thread, so no listener runs inside the edit.
void CommandMap::changed() { sendChangeMessage(); }

CommandMapProto builtInKeyMap() {
  if (program::MODEL && program::MODEL->impl())
    return program::MODEL->impl()->keyMap();
  return CommandMapProto();
}

CommandMapProto keyboardMapInForce() {
  if (data::Data* record = data::getData<KeyStrokeCommandMapProto>(data::global())) {
    const auto stored = data::getProto<KeyStrokeCommandMapProto>(record);
    // Tests for presence, not content: a stored map with no entries still counts, so removing
    // every key does not bring the defaults back.
    if (stored.has_map())
      return stored.map();
  }
  return builtInKeyMap();
}

void loadKeyboardBindings(juce::ApplicationCommandManager* commandManager) {
  loadKeyboardBindings(commandManager, keyboardMapInForce());
}

void loadKeyboardBindings(juce::ApplicationCommandManager* commandManager,
                          const CommandMapProto& keyMap) {
  juce::KeyPressMappingSet* mappings = commandManager->getKeyMappings();
  // Has to come first: the loop skips any key that is already bound, so old bindings left in place
  // would block the new ones.
  mappings->clearAllKeyPresses();
  for (const CommandMapEntry& entry : keyMap.entry()) {
    int command;
    if (!CommandMap::commandOf(entry, &command))
      continue;
    for (const std::string& key : entry.key()) {
      const juce::KeyPress press = juce::KeyPress::createFromDescription(toJuce(key));
      // JUCE would try a key's later commands while its first is disabled: bind only the first.
      if (mappings->findCommandForKeyPress(press) == 0)
        mappings->addKeyPress(command, press);
    }
  }
}

}  // namespace command
}  // namespace orv
