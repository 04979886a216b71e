// Any text through the YAML reader of records, as a paste hands clipboard text to it. The first
// byte picks the record type; unless its top bit is set, the rest follows the document's first
// line and that type's name, so that the fuzzer spends its time on what comes after them.

#include <glog/logging.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "orv/data/yaml/ReadYaml.h"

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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const auto type = TYPES[data[0] % (sizeof(TYPES) / sizeof(TYPES[0]))];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto text = (data[0] & 0x80) ? rest : "---\ntype: " + std::string(type) + rest;

  const auto* descriptor = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(type);
  std::unique_ptr<pb::Message> record(
      pb::MessageFactory::generated_factory()->GetPrototype(descriptor)->New());
  orv::yaml::read(text, record.get());
  return 0;
}
