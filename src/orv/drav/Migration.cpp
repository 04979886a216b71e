/*
 * Brings imported and old-format settings into the form the program reads. One path swaps a staged
 * data directory in for the live one by moves and keeps the replaced directory beside it. The
 * other turns an old Commands file into the global key binding record. In both, the source is
 * given up only once its replacement is in place, so a failed run can be tried again.
 */
#include "orv/drav/Hooks.h"

#include <glog/logging.h>

#include "orv/app/Directories.h"
#include "orv/command/Command.pb.h"
#include "orv/command/map/CommandMap.pb.h"
#include "orv/data/Copy.h"
#include "orv/data/Data.h"
#include "orv/data/Proto.h"
#include "orv/util/file/VirtualFile.h"

namespace orv {
namespace drav {

// A sibling of the data directory: for a data directory named "data" this is "data.import" under
// the same parent.
juce::File stagedSettingsDirectory() {
  const juce::File data = app::getAppDirectory();
  return data.getSiblingFile(data.getFileName() + ".import");
}

juce::File replacedSettingsDirectory() {
  const juce::File data = app::getAppDirectory();
  return data.getSiblingFile(data.getFileName() + ".backup");
}

bool installStagedSettings() {
  const juce::File staged = stagedSettingsDirectory();
  if (!staged.isDirectory())
    return false;
  const juce::File data = app::getAppDirectory();
  const juce::File replaced = replacedSettingsDirectory();
  // Moving a symbolic link moves the link and not the directory it points to, so nothing is
  // touched when either is one.
  if (staged.isSymbolicLink() || data.isSymbolicLink()) {
    LOG(ERROR) << "Didn't install the imported settings: a symbolic link in "
               << staged.getFullPathName() << " or " << data.getFullPathName();
    return false;
  }
  // The backup name must be free before the live directory can take it, so only one earlier set of
  // settings is kept.
  if (replaced.exists() && !replaced.deleteRecursively(false)) {
    LOG(ERROR) << "Couldn't remove " << replaced.getFullPathName();
    return false;
  }
  const bool hadData = data.exists();
  if (hadData && !data.moveFileTo(replaced)) {
    LOG(ERROR) << "Couldn't move " << data.getFullPathName() << " aside";
    return false;
  }
  if (!staged.moveFileTo(data)) {
    LOG(ERROR) << "Couldn't move " << staged.getFullPathName() << " into place";
    // The live directory has already been moved aside here; moving it back restores the state
    // before the call.
    if (hadData && !replaced.moveFileTo(data))
      LOG(ERROR) << "Couldn't move " << replaced.getFullPathName() << " back";
    return false;
  }
  LOG(INFO) << "Installed the imported settings; the earlier ones are in "
            << replaced.getFullPathName();
  return true;
}

void convertOldKeyBindings() {
  const juce::File directory = util::file::keyboardFile();
  const juce::File commandsFile =
      directory.getChildFile(command::Commands::default_instance().GetTypeName());
  command::Commands commands;
  if (!commandsFile.existsAsFile() || !copy::copy(commandsFile, &commands))
    return;

  command::KeyStrokeCommandMapProto keyMap;
  for (const auto& command : commands.command()) {
    auto* entry = keyMap.mutable_map()->add_entry();
    entry->set_id(command.id());
    for (const auto& key : command.keypress())
      entry->add_key(key);
  }
  data::setProto(keyMap, data::global(), data::UNDOABLE);

  data::Data* record = data::getData<command::KeyStrokeCommandMapProto>(data::global());
  // The record must be on disk before the old file is deleted, or a failed write would lose the
  // bindings.
  if (!record || !record->writeToFile()) {
    LOG(ERROR) << "Couldn't store the key bindings of " << commandsFile.getFullPathName();
    return;
  }
  // Once this file is gone, later calls return early and can't overwrite newer bindings with the
  // old ones.
  if (!commandsFile.deleteFile())
    LOG(ERROR) << "Couldn't remove " << commandsFile.getFullPathName();
  directory.deleteFile();  // only succeeds when nothing else is left in it
}

}  // namespace drav
}  // namespace orv
