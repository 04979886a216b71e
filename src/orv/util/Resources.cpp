#include "orv/util/Resources.h"

#include <glog/logging.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>

#include <string_view>
#include <unordered_map>

#include "BinaryData.h"
#include "orv/util/Binary.pb.h"

namespace orv {
namespace util {
namespace {

// Every resource by its exact name. JUCE's own lookup selects by a hash of the name alone, so
// an unrelated name with the same hash would get that resource; this table compares names.
const std::unordered_map<std::string, std::string_view>& resourcesByName() {
  static const std::unordered_map<std::string, std::string_view> resources = [] {
    std::unordered_map<std::string, std::string_view> table;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i) {
      const char* name = BinaryData::namedResourceList[i];
      int size = 0;
      if (const char* data = BinaryData::getNamedResource(name, size))
        table.emplace(name, std::string_view(data, static_cast<size_t>(size)));
    }
    return table;
  }();
  return resources;
}

// Reports text-format errors with the name of what was being read.
class LogErrors : public google::protobuf::io::ErrorCollector {
 public:
  explicit LogErrors(const std::string& what) : what_(what) {}

  void AddError(int line, google::protobuf::io::ColumnNumber column,
                const std::string& message) override {
    LOG(ERROR) << "Couldn't parse line " << line + 1 << ":" << column + 1 << " (" << message
               << ") of " << what_;
  }

  void AddWarning(int line, google::protobuf::io::ColumnNumber column,
                  const std::string& message) override {
    LOG(WARNING) << "Line " << line + 1 << ":" << column + 1 << " (" << message << ") of " << what_;
  }

 private:
  const std::string what_;
};

}  // namespace

std::string getNamedResource(const std::string& name) {
  const auto& resources = resourcesByName();
  const auto found = resources.find(name);
  return found == resources.end() ? std::string() : std::string(found->second);
}

void binaryProtoMerged(const std::string& names, google::protobuf::Message* message) {
  BinaryNames list;
  {
    LogErrors errors("the list of tables");
    google::protobuf::TextFormat::Parser parser;
    parser.RecordErrorsTo(&errors);
    parser.ParseFromString(names, &list);  // Whatever was read before an error is used.
  }
  for (const auto& name : list.name()) {
    const std::string resource = name + "_def";
    LogErrors errors(resource);
    google::protobuf::TextFormat::Parser parser;
    parser.RecordErrorsTo(&errors);
    parser.MergeFromString(getNamedResource(resource), message);
  }
}

void binaryProto(const std::string& text, google::protobuf::Message* message) {
  LogErrors errors("a table of type " + message->GetTypeName());
  google::protobuf::TextFormat::Parser parser;
  parser.RecordErrorsTo(&errors);
  parser.ParseFromString(text, message);
}

}  // namespace util
}  // namespace orv
