#pragma once

// A record in a file of its own, as a ".drav" file or an exported key or MIDI map holds it: the
// record's full type name on the first line, then the record in protobuf text.

#include <google/protobuf/message.h>

#include <functional>
#include <memory>
#include <string>

namespace orv {
namespace data {

// Makes an empty record of a type name, or null for a type that is not wanted.
using RecordMaker =
    std::function<std::unique_ptr<google::protobuf::Message>(const std::string& typeName)>;

// The record of such a file's bytes, made by `make` from the first line and filled from the rest;
// null, logged, when the first line names no type (only letters, digits, "_" and "." between
// blanks), `make` gives nothing or the text does not parse. *typeName gets the name read.
std::unique_ptr<google::protobuf::Message> parseRecordFile(const std::string& bytes,
                                                           const RecordMaker& make,
                                                           std::string* typeName = nullptr);

}  // namespace data
}  // namespace orv
