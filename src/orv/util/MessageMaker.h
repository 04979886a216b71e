#pragma once

// The registry of record types: each full type name ("orv.audio.Gain") with an empty message of
// the type, whether new messages start as a copy of it, and whether the type has one record
// for the whole program or one per file.

#include <google/protobuf/message.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "orv/data/proto/Address.pb.h"

namespace orv {
namespace util {

class MessageRegistrar {
 public:
  virtual ~MessageRegistrar() = default;
  virtual void registerInstance(const google::protobuf::Message& prototype, bool copyable,
                                data::AddressProto_Scope scope) = 0;
};

class MessageMaker {
 public:
  virtual ~MessageMaker() = default;
  // A new message of the named type, or null for a type that is not registered.
  virtual std::unique_ptr<google::protobuf::Message> makeMessage(
      const std::string& typeName) const = 0;
  // FILE_SCOPE for a type that is not registered.
  virtual data::AddressProto_Scope getScope(const std::string& typeName) const = 0;
};

// Has no lock: every type is registered during start-up, before other threads look types up.
class MessageRegistrarAndMaker : public MessageRegistrar, public MessageMaker {
 public:
  MessageRegistrarAndMaker();

  // Registers the prototype's type; the prototype's field values are not kept. A type that is
  // registered already keeps its first registration.
  void registerInstance(const google::protobuf::Message& prototype, bool copyable,
                        data::AddressProto_Scope scope) override;
  std::unique_ptr<google::protobuf::Message> makeMessage(
      const std::string& typeName) const override;
  data::AddressProto_Scope getScope(const std::string& typeName) const override;

 private:
  struct Entry {
    std::unique_ptr<google::protobuf::Message> message;
    bool copyable;
    data::AddressProto_Scope scope;
  };

  // Logs an unknown type.
  const Entry* find(const std::string& typeName) const;

  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace util
}  // namespace orv
