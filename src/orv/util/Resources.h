#pragma once

// The resources compiled into the program (the text tables and the button images), found by
// name. A file "X.def" of the resources directory is the resource "X_def", "X.svg" is "X_svg".

#include <string>

namespace google {
namespace protobuf {
class Message;
}  // namespace protobuf
}  // namespace google

namespace orv {
namespace util {

// The bytes of the resource with exactly this name, zero bytes included; the empty string
// when there is no such resource.
std::string getNamedResource(const std::string& name);

// Reads `names` as an orv.util.BinaryNames text and merges, in the listed order, the text
// table named by each name followed by "_def" into `message` (repeated fields are appended,
// singular ones overwritten by later tables). A name without a table merges nothing; a table
// that doesn't parse is logged by the text reader and the merge goes on with the next name.
void binaryProtoMerged(const std::string& names, google::protobuf::Message* message);

// Parses the text table `text` (a resource's content) into `message`. Errors are logged by the
// text reader, and what was read before one is kept.
void binaryProto(const std::string& text, google::protobuf::Message* message);

template <typename T>
T binaryProto(const std::string& text) {
  T message;
  binaryProto(text, &message);
  return message;
}

}  // namespace util
}  // namespace orv
