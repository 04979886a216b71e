#include "orv/util/MessageMaker.h"

#include <glog/logging.h>

namespace orv {
namespace util {

MessageRegistrarAndMaker::MessageRegistrarAndMaker() { entries_.max_load_factor(1.0f); }

void MessageRegistrarAndMaker::registerInstance(const google::protobuf::Message& prototype,
                                                bool copyable, data::AddressProto_Scope scope) {
  const std::string name = prototype.GetTypeName();
  if (entries_.count(name)) {
    LOG(ERROR) << "Tried to register the same type twice: " << name;
    return;
  }
  entries_.emplace(
      name, Entry{std::unique_ptr<google::protobuf::Message>(prototype.New()), copyable, scope});
}

const MessageRegistrarAndMaker::Entry* MessageRegistrarAndMaker::find(
    const std::string& typeName) const {
  const auto i = entries_.find(typeName);
  if (i == entries_.end()) {
    LOG(ERROR) << "Couldn't find data type " << typeName;
    return nullptr;
  }
  return &i->second;
}

std::unique_ptr<google::protobuf::Message> MessageRegistrarAndMaker::makeMessage(
    const std::string& typeName) const {
  const Entry* entry = find(typeName);
  if (!entry)
    return nullptr;
  std::unique_ptr<google::protobuf::Message> message(entry->message->New());
  if (entry->copyable)
    message->CopyFrom(*entry->message);
  return message;
}

data::AddressProto_Scope MessageRegistrarAndMaker::getScope(const std::string& typeName) const {
  const Entry* entry = find(typeName);
  return entry ? entry->scope : data::AddressProto::FILE_SCOPE;
}

}  // namespace util
}  // namespace orv
