// Any bytes as a key-map or MIDI-map file to import: the record file's reader parses it as the
// command map it must be, and the keyboard and MIDI maps take it in, describe every key, give it
// back as a record and bind the keyboard keys to a command manager, as the import and the stored
// map at start do. The first byte picks the map; the rest is the file.

#include <glog/logging.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "orv/command/map/CommandMap.h"
#include "orv/command/map/MidiCommandMap.h"
#include "orv/data/RecordFile.h"

namespace {

std::unique_ptr<google::protobuf::Message> makeCommandMap(const std::string& typeName) {
  if (typeName != orv::command::CommandMapProto::default_instance().GetTypeName())
    return nullptr;
  return std::make_unique<orv::command::CommandMapProto>();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  // Never shut down: at exit JUCE's own statics may go first. Held by a static, so that the leak
  // checker sees it kept on purpose.
  static const auto* const initialiser = new juce::ScopedJuceInitialiser_GUI;
  static_cast<void>(initialiser);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orv::command::CommandMap;
  using orv::command::CommandMapProto;
  if (size == 0)
    return 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto record = orv::data::parseRecordFile(bytes, &makeCommandMap);
  if (!record)
    return 0;
  const auto& proto = static_cast<const CommandMapProto&>(*record);
  if (data[0] & 1) {
    orv::command::MidiCommandMap map;
    map.addCommands(proto);
    const CommandMapProto back = map.getProto();
    for (const auto& entry : back.entry())
      for (const auto& key : entry.key())
        orv::command::MidiCommandMap::describe(key);
  } else {
    CommandMap map;
    map.addCommands(proto);
    map.getProto();
    juce::ApplicationCommandManager manager;
    orv::command::loadKeyboardBindings(&manager, proto);
  }
  return 0;
}
