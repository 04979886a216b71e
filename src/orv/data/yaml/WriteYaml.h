#pragma once

// Records as YAML text, the form in which they travel over the clipboard:
//
//   ---
//   type: orv.util.LoopPointList
//   value:
//     loop_point:
//       - {time: 0, selected: true}
//       - {time: 44100, name: Chorus}
//     sample_rate: 44100
//
// The value holds the record's set fields, keyed by their names, in field-number order; bytes
// fields are written as base64 (!!binary), so that any bytes come back unchanged.
// A record whose one-line (flow) form is shorter than 80 characters is written on one line,
// a longer one as an indented block; every sub-record decides that for itself.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <string>

namespace YAML {
class Emitter;
}

namespace orv {
namespace yaml {

// One field of one record: what a map entry of the YAML form holds as its value.
struct MessageField {
  const google::protobuf::Message* message;
  const google::protobuf::FieldDescriptor* field;
};

// Writes the field's value: a scalar, a nested map, or a sequence for a repeated field.
YAML::Emitter& operator<<(YAML::Emitter& out, const MessageField& messageField);

// The YAML document of `record`. Floating-point numbers keep six significant digits.
// Empty (after a logged error) only if the emitter fails.
std::string write(const google::protobuf::Message& record);

}  // namespace yaml
}  // namespace orv
