#pragma once

// Records written and read in protobuf's text format, for tables of cases and for messages.

#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <string>

namespace orv {
namespace test {

// A record of type Record parsed from its text format; a text that doesn't parse fails the
// test and gives what parsed.
template <typename Record>
Record textRecord(const std::string& text) {
  Record record;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &record)) << text;
  return record;
}

// The text of a record as protobuf itself prints it.
inline std::string textOf(const google::protobuf::Message& record) {
  std::string text;
  EXPECT_TRUE(google::protobuf::TextFormat::PrintToString(record, &text));
  return text;
}

}  // namespace test
}  // namespace orv
