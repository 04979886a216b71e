#pragma once

// Field access by address: walking an address through a record, copying the field it denotes
// into a value and back, and field-by-field equality of two records. Errors are returned as
// text for the caller to log.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <string>

#include "orv/data/Address.h"
#include "orv/data/Comparer.h"

namespace orv {
namespace data {

// The result of walking an address. Reading walks without touching the record: an absent
// sub-record is read as its type's default instance.
struct MessageField {
  enum Type { INDEXED = 0, REPEATED = 1, SINGLE = 2 };

  // The message that holds the denoted field.
  const google::protobuf::Message* message = nullptr;
  // Null when the address denotes the whole message.
  const google::protobuf::FieldDescriptor* field = nullptr;
  // The element of a repeated field, -1 for none.
  int index = -1;
  Type type = SINGLE;
  // The number of elements of a repeated field when it was reached; 1 for a single field.
  int repeatCount = 1;
  // Empty when the walk succeeded.
  std::string error;
};

MessageField createMessageField(const AddressProto& address,
                                const google::protobuf::Message& message);

// Copies the denoted field, element or sub-record (as protobuf text in message_f) into `value`.
// Empty on success, else the error text.
std::string getMessageField(const AddressProto& address, const google::protobuf::Message& message,
                            ValueProto* value);

// Writes `value` into the denoted content of `message`. Empty on success, else the error text;
// on failure the record is unchanged.
std::string setMessageField(const AddressProto& address, google::protobuf::Message* message,
                            const ValueProto& value);

// Whether two records have the same type and every field the same content; presence is not
// compared, so an unset field equals one holding its default.
bool equals(const google::protobuf::Message& a, const google::protobuf::Message& b,
            const Comparer& comparer = Comparer());

}  // namespace data
}  // namespace orv
