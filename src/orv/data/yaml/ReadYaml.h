#pragma once

// Records from the YAML text that orv/data/yaml/WriteYaml.h writes.

#include <google/protobuf/message.h>

#include <cstddef>
#include <string>

namespace orv {
namespace yaml {

// Fills `record` from `text`, a single YAML document that begins "---\ntype: " followed by the
// record's full type name, with the record's fields under "value". Single fields are set and
// repeated fields appended: pass a fresh record. A key inside the value that names no field is
// logged and skipped. Returns false, logging why, when the text is not such a document; the
// record is left untouched then, except after a value that does not convert to its field's
// type, when the fields read before it stay set. Text that does not begin with the
// document's first line is refused without a log line; text longer than the limit or not valid
// UTF-8 is refused before it is parsed.
//
// `limits` bound the work: longer text is refused before it is parsed, a document with more
// unknown keys than allowed is refused, and at most `logLines` lines are logged per read (then
// one line that says how many more there were).
struct Limits {
  std::size_t bytes = std::size_t(1) << 20;
  int unknownKeys = 1000;
  int logLines = 20;
};
bool read(const std::string& text, google::protobuf::Message* record, const Limits& limits = {});

// Whether `text` begins as the document that read() takes for a record of type `typeName`:
// "---\ntype: " and the name, then the end of the line. Looks at that line only.
bool startsAsRecord(const std::string& text, const std::string& typeName);

}  // namespace yaml
}  // namespace orv
