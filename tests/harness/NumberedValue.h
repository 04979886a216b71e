#pragma once

#include <string>

#include "orv/data/proto/TestData.pb.h"

namespace orv {
namespace test {

// Value number `i` for tests that write records while being killed: long values of about
// `longLength` bytes and short ones alternate, and the value names its own number, so a file
// holding anything but one whole value written is found out.
inline proto::test::TestData1 numberedValue(unsigned i, unsigned longLength) {
  const unsigned length = i % 2 == 0 ? longLength + i % 1000 : 3 + i % 50;
  proto::test::TestData1 value;
  value.add_test(i);
  value.add_test(length);
  value.set_test_string(std::string(length, static_cast<char>('a' + i % 26)));
  return value;
}

}  // namespace test
}  // namespace orv
