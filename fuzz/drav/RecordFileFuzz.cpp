// Any bytes as a ".drav" record file the user opens: the reader takes the first line for the
// record's type (any type of the program's schemas, as the registrar makes them), parses the
// rest into it, and the record is printed again as the program stores it.

#include <glog/logging.h>
#include <google/protobuf/descriptor.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "orv/data/Copy.h"
#include "orv/data/RecordFile.h"

namespace {

namespace pb = google::protobuf;

std::unique_ptr<pb::Message> makeRecord(const std::string& typeName) {
  const auto* descriptor = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(typeName);
  if (!descriptor)
    return nullptr;
  return std::unique_ptr<pb::Message>(
      pb::MessageFactory::generated_factory()->GetPrototype(descriptor)->New());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (const auto record = orv::data::parseRecordFile(bytes, &makeRecord)) {
    std::string text;
    orv::copy::copy(*record, &text);
  }
  return 0;
}
