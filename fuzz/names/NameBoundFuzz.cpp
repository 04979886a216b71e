// Any bytes as a loop-point name or a tag, bounded to any number of characters: the bound
// counts as many characters as JUCE text shows of the bytes (a well-formed UTF-8 sequence, or
// a stand-in for each byte outside one), never cuts inside one, and what it keeps is the start
// of what is shown of the whole. The list form cuts the same names.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "orv/base/Text.h"
#include "orv/util/LoopPointLimits.h"

namespace {

void check(bool condition) {
  if (!condition)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1)
    return 0;
  // The first byte chooses the bound: small ones to meet every edge, or the names' own.
  const int characters = data[0] == 255 ? orv::util::MAX_LOOP_POINT_NAME_LENGTH : data[0] % 64;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::size_t length = orv::boundedLength(text, characters);
  check(length <= text.size());
  const std::string kept = orv::boundedText(text, characters);
  check(kept == text.substr(0, length));
  // toJuce stops at a zero byte: compare up to the first.
  if (text.find('\0') == std::string::npos) {
    const juce::String whole = orv::toJuce(text), shown = orv::toJuce(kept);
    check(shown.length() == std::min(characters, whole.length()));
    check(whole.startsWith(shown));
    check(orv::toBytes(shown) == kept);
  }
  if (characters == orv::util::MAX_LOOP_POINT_NAME_LENGTH) {
    check(orv::util::boundedName(text) == kept);
    orv::util::LoopPointList list;
    list.add_loop_point()->set_name(text);
    check(orv::util::boundNames(&list) == (kept.size() != text.size()));
    check(list.loop_point(0).name() == kept);
  }
  return 0;
}
