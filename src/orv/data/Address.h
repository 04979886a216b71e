#pragma once

// The path to one field of a record and the value of one field of any type.

#include <string>

#include "orv/data/proto/Address.pb.h"
#include "orv/data/proto/Value.pb.h"

namespace orv {
namespace data {

// The generated record classes are final, so Address and Value hold their record rather than
// derive from it. Each converts to a const reference of its record where one is expected, and
// -> reaches the record's own accessors: address->type_name(), value->bool_f().

// An address in text form is the record's full type name, one colon, then the parts joined by
// full stops; a part that begins with a decimal digit is an index, any other part a name:
// "orv.audio.Gain:mute", "orv.widget.waveform.Viewport:loop_points.loop_point.3.name".
class Address {
 public:
  Address() = default;
  Address(const AddressProto& address) : proto_(address) {}
  // A text without exactly one colon gives the empty address; one with nothing after its colon
  // gives the address of the whole record. Both are logged.
  explicit Address(const std::string& text);
  explicit Address(const char* text) : Address(std::string(text)) {}

  const AddressProto& proto() const { return proto_; }
  AddressProto* mutableProto() { return &proto_; }
  operator const AddressProto&() const { return proto_; }
  const AddressProto* operator->() const { return &proto_; }
  AddressProto* operator->() { return &proto_; }

 private:
  AddressProto proto_;
};

// A value normally has exactly one slot set: the one of the field type it came from or is
// meant for.
class Value {
 public:
  Value() = default;
  Value(const ValueProto& value) : proto_(value) {}
  explicit Value(const std::string& s) { proto_.set_string_f(s); }
  // Without this a string literal would make a bool.
  explicit Value(const char* s) { proto_.set_string_f(s); }
  explicit Value(bool b) { proto_.set_bool_f(b); }
  explicit Value(double d) { proto_.set_double_f(d); }

  const ValueProto& proto() const { return proto_; }
  ValueProto* mutableProto() { return &proto_; }
  operator const ValueProto&() const { return proto_; }
  const ValueProto* operator->() const { return &proto_; }
  ValueProto* operator->() { return &proto_; }

 private:
  ValueProto proto_;
};

}  // namespace data
}  // namespace orv
