#pragma once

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

}  // namespace test
}  // namespace orv
