/*
 * Splits the bytes at the first newline, has the caller's maker build a record for the name before
 * it, and parses the rest into that record.
 */
#include "orv/data/RecordFile.h"

#include <glog/logging.h>

#include "orv/data/Copy.h"

namespace orv {
namespace data {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}

}  // namespace

std::unique_ptr<google::protobuf::Message> parseRecordFile(const std::string& bytes,
                                                           const RecordMaker& make,
                                                           std::string* typeName) {
  const size_t end = bytes.find('\n');
  size_t first = 0, last = end == std::string::npos ? bytes.size() : end;
  // Carriage return counts as blank, so a first line " a.B \r" from a file with CRLF line ends
  // still gives "a.B".
  while (first < last && isBlank(bytes[first]))
    ++first;
  while (last > first && isBlank(bytes[last - 1]))
    --last;
  std::string name = bytes.substr(first, last - first);
  bool plain = !name.empty();
  for (const char c : name)
    plain = plain && isNameChar(c);
  if (!plain)
    name.clear();
  // Set before the failure returns, so the caller gets the name even when making or parsing fails,
  // and an empty string when the line is no plain name.
  if (typeName)
    *typeName = name;
  if (!plain || end == std::string::npos) {
    LOG(ERROR) << "Not a record file: its first line names no record type";
    return nullptr;
  }
  std::unique_ptr<google::protobuf::Message> record = make(name);
  if (!record) {
    LOG(ERROR) << "Not a record file of a known type: " << name;
    return nullptr;
  }
  if (!copy::copy(bytes.substr(end + 1), record.get())) {
    LOG(ERROR) << "Couldn't read file of type " << name;
    return nullptr;
  }
  return record;
}

}  // namespace data
}  // namespace orv
