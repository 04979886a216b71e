// Any text through the YAML reader of records, as a paste hands clipboard text to it. The first
// byte picks the record type; unless its top bit is set, the rest follows the document's first
// line and that type's name, so that the fuzzer spends its time on what comes after them.
// Loop-point lists go through the paste's own reader, and every name it gives must be within
// the longest a name may be. With the first byte's bit 0x40 set, the rest is a loop point's
// name instead, repeated as often as the second byte says (up to 30 times): long names, of
// any characters, without long inputs.

#include <glog/logging.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "orv/data/yaml/ReadLoopPoints.h"
#include "orv/data/yaml/ReadYaml.h"
#include "orv/util/LoopPoint.pb.h"
#include "orv/util/LoopPointLimits.h"

namespace {

namespace pb = google::protobuf;

// The clipboard's loop points, and records with every scalar type, repeated bytes and nesting.
const char* const TYPES[] = {"orv.util.LoopPointList", "orv.data.ValueProto",
                             "orv.command.CommandMapProto", "orv.proto.test.TestData3"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reader's log lines are still formatted, but not written.
  FLAGS_minloglevel = google::GLOG_FATAL;
  return 0;
}

// The number of characters of a UTF-8 text, each byte that does not continue one starting one.
std::size_t characters(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text)
    count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// Pastes `text` as loop points: every name read is within the longest a name may be.
void pasteLoopPoints(const std::string& text) {
  orv::util::LoopPointList list;
  if (!orv::yaml::readLoopPoints(text, &list))
    return;
  for (const auto& point : list.loop_point())
    if (characters(point.name()) > static_cast<std::size_t>(orv::util::MAX_LOOP_POINT_NAME_LENGTH))
      std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  if ((data[0] & 0xC0) == 0x40 && size >= 2) {
    const std::string piece(reinterpret_cast<const char*>(data + 2), size - 2);
    std::string name;
    for (int i = 0; i <= data[1] % 30; ++i)
      name += piece;
    pasteLoopPoints(
        "---\ntype: orv.util.LoopPointList\nvalue:\n  loop_point:\n    - {time: 5, "
        "name: \"" +
        name + "\"}\n  length: 100\n");
    return 0;
  }
  const auto type = TYPES[data[0] % (sizeof(TYPES) / sizeof(TYPES[0]))];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto text = (data[0] & 0x80) ? rest : "---\ntype: " + std::string(type) + rest;

  const auto* descriptor = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(type);
  std::unique_ptr<pb::Message> record(
      pb::MessageFactory::generated_factory()->GetPrototype(descriptor)->New());
  if (descriptor == orv::util::LoopPointList::descriptor())
    pasteLoopPoints(text);
  else
    orv::yaml::read(text, record.get());
  return 0;
}
