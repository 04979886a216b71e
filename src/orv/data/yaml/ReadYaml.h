#pragma once

// Records from the YAML text that orv/data/yaml/WriteYaml.h writes.

#include <google/protobuf/message.h>

#include <string>

namespace orv {
namespace yaml {

// Fills `record` from `text`, a single YAML document that begins "---\ntype: " followed by the
// record's full type name, with the record's fields under "value". Single fields are set and
// repeated fields appended: pass a fresh record. A key inside the value that names no field is
// logged and skipped. Returns false, logging why, when the text is not such a document; the
// record is left untouched then, except after a value that does not convert to its field's
// type, when the fields read before it stay set. Text that does not begin with the
// document's first line is refused without a log line; text longer than 1 MiB or not valid
// UTF-8 is refused before it is parsed.
bool read(const std::string& text, google::protobuf::Message* record);

}  // namespace yaml
}  // namespace orv
