/*
 * Parses an address from text: the colon separates the type name from the path, and each piece of
 * the path between full stops becomes one part, an index or a name.
 */
#include "orv/data/Address.h"

#include <glog/logging.h>

#include <cctype>
#include <cstdlib>
#include <limits>
#include <vector>

namespace orv {
namespace data {

namespace {

// Every piece between separators, empty ones included; the empty text has no pieces.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  if (text.empty())
    return pieces;
  std::string::size_type begin = 0;
  for (;;) {
    const auto end = text.find(separator, begin);
    pieces.push_back(
        text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos)
      return pieces;
    // After a separator at the very end, begin equals the text's size, which find and substr still
    // accept: "a:" gives "a" and an empty piece.
    begin = end + 1;
  }
}

// The leading decimal digits, saturating at the largest index.
uint32_t readIndex(const std::string& piece) {
  // Parsing stops at the first character that is not a digit, so "12ab" gives 12.
  const unsigned long long n = std::strtoull(piece.c_str(), nullptr, 10);
  return n > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                  : static_cast<uint32_t>(n);
}

}  // namespace

Address::Address(const std::string& text) {
  const auto pieces = split(text, ':');
  if (pieces.size() != 2) {
    LOG(ERROR) << "Address must have exactly one : in it but is " << text;
    return;
  }
  // Stored before the path is checked, so "a.B:" keeps its type name and has no parts.
  proto_.set_type_name(pieces[0]);
  const auto parts = split(pieces[1], '.');
  if (parts.empty()) {
    LOG(ERROR) << "Address part is empty: " << text;
    return;
  }
  for (const auto& piece : parts) {
    auto* part = proto_.add_part();
    if (!piece.empty() && std::isdigit(static_cast<unsigned char>(piece[0])))
      part->set_index(readIndex(piece));
    else
      part->set_name(piece);
  }
}

}  // namespace data
}  // namespace orv
