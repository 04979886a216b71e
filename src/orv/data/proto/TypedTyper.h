#pragma once

// Accessors of one field of one message through protobuf reflection, one kind per protobuf
// field type: each moves the field's content into and out of the value slot of its type and
// compares the field in two messages.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <memory>
#include <string>

#include "orv/data/Address.h"
#include "orv/data/Comparer.h"

namespace orv {
namespace data {

// Tags of the field types whose C++ value type another field type shares; they differ only in
// the value slot they use. pmessage is a sub-record as protobuf text.
struct pmessage {};
struct pgroup {};
struct penum {};
struct bytes {};
struct sint32 {};
struct sint64 {};
struct fixed32 {};
struct fixed64 {};
struct sfixed32 {};
struct sfixed64 {};

namespace typer {

// A typer bound to a field of a message; with a null field it stands for the whole message
// (message typers only). A typer bound to a const message refuses every write.
class Typer {
 public:
  virtual ~Typer() = default;

  virtual std::unique_ptr<Typer> clone(const google::protobuf::Message* message,
                                       google::protobuf::Message* mutableMessage,
                                       const google::protobuf::FieldDescriptor* field) const = 0;

  // Reading a non-repeated field, or element `index` of a repeated one, into its slot.
  virtual void copyTo(ValueProto* value) const = 0;
  virtual void copyTo(unsigned index, ValueProto* value) const = 0;

  // Writing from the value's slot of this type, read whether or not it is set. The result is
  // empty on success, else the reason nothing was written.
  virtual std::string copyFrom(const Value& value) = 0;
  virtual std::string copyFrom(unsigned index, const Value& value) = 0;
  virtual std::string add(const Value& value) = 0;
  virtual void clear() = 0;

  // Whether the field has the same content here and in `other` (of the same type); unset
  // fields read as their default.
  virtual bool Equals(const google::protobuf::Message& other, const Comparer& comparer) const = 0;
  virtual bool Equals(const google::protobuf::Message& other, unsigned index,
                      const Comparer& comparer) const = 0;

 protected:
  const google::protobuf::FieldDescriptor* field_ = nullptr;
  const google::protobuf::Message* message_ = nullptr;
  google::protobuf::Message* mutableMessage_ = nullptr;
};

// The prototype typer for a protobuf field type number, or null for a number that is no field
// type.
const Typer* typeList(int type);

// Owns a typer bound to (message, field): the one of the field's type, or the message typer
// for a null field. typer() is null when the field's type has no typer.
class STyper {
 public:
  STyper(const google::protobuf::Message& message, const google::protobuf::FieldDescriptor* field);
  STyper(google::protobuf::Message* message, const google::protobuf::FieldDescriptor* field);

  Typer* typer() const { return typer_.get(); }
  Typer* operator->() const { return typer_.get(); }
  // The error text of a field whose type has no typer.
  std::string unsupported() const;

 private:
  const google::protobuf::FieldDescriptor* const field_;
  std::unique_ptr<Typer> typer_;
};

}  // namespace typer
}  // namespace data
}  // namespace orv
