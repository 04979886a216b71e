#include "orv/base/Text.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace orv {

namespace {

// The stand-ins of malformed bytes: U+DC80 to U+DCFF, whose UTF-8 is ED B2 80 to ED B3 BF.
constexpr juce::juce_wchar FIRST_STAND_IN = 0xdc80;
constexpr juce::juce_wchar LAST_STAND_IN = 0xdcff;

bool isStandIn(juce::juce_wchar c) { return c >= FIRST_STAND_IN && c <= LAST_STAND_IN; }

void appendStandIn(std::string* out, unsigned char byte) {
  // For the byte E9 the code is U+DCE9, written as ED B3 A9.
  const unsigned code = 0xdc00u + byte;
  *out += static_cast<char>(0xe0 | (code >> 12));
  *out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
  *out += static_cast<char>(0x80 | (code & 0x3f));
}

}  // namespace

int utf8SequenceLength(const char* p, const char* end) {
  if (p >= end)
    return 0;
  const auto lead = static_cast<unsigned char>(*p);
  if (lead < 0x80)
    return 1;
  int more;
  unsigned smallest;
  if ((lead & 0xe0) == 0xc0) {
    more = 1;
    smallest = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    more = 2;
    smallest = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    more = 3;
    smallest = 0x10000;
  } else {
    return 0;
  }
  // A sequence of more + 1 bytes must fit before the end; this check keeps the loop below from
  // reading past it.
  if (end - p <= more)
    return 0;
  // The mask keeps the payload bits of the lead byte: 0x1f, 0x0f or 0x07 for one, two or three
  // following bytes.
  unsigned code = lead & (0x3fu >> more);
  for (int i = 1; i <= more; ++i) {
    const auto next = static_cast<unsigned char>(p[i]);
    if ((next & 0xc0) != 0x80)
      return 0;
    code = (code << 6) | (next & 0x3f);
  }
  // C0 80 decodes to 0, below the smallest value 0x80 for two bytes, so it is refused as an
  // overlong form.
  if (code < smallest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
    return 0;
  return more + 1;
}

bool isUtf8(const char* bytes, size_t size) {
  const char* const end = bytes + size;
  for (const char* p = bytes; p < end;) {
    const int length = utf8SequenceLength(p, end);
    if (length == 0)
      return false;
    p += length;
  }
  return true;
}

size_t boundedLength(const std::string& text, int characters) {
  // Every character takes at least one byte: a text this short holds no more.
  if (characters < 0)
    return 0;
  // Negative counts must be gone by here, as the cast would turn them into huge sizes.
  if (text.size() <= static_cast<size_t>(characters))
    return text.size();
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  for (int counted = 0; p < end && counted < characters; ++counted) {
    const int length = utf8SequenceLength(p, end);
    // A malformed byte advances by one, so the loop moves on. With C3 A9 61 62 and two characters
    // the result is 3.
    p += length > 0 ? length : 1;
  }
  return static_cast<size_t>(p - begin);
}

std::string boundedText(const std::string& text, int characters) {
  return text.substr(0, boundedLength(text, characters));
}

juce::String toJuce(const char* bytes, size_t size) {
  if (const void* zero = std::memchr(bytes, 0, size))
    size = static_cast<size_t>(static_cast<const char*>(zero) - bytes);
  // JUCE counts in int: a longer text is cut where a well-formed sequence ends.
  size = std::min(size, static_cast<size_t>(std::numeric_limits<int>::max() / 3));
  if (isUtf8(bytes, size))
    return juce::String::fromUTF8(bytes, static_cast<int>(size));
  std::string text;
  text.reserve(size + size / 2);
  const char* const end = bytes + size;
  for (const char* p = bytes; p < end;) {
    const int length = utf8SequenceLength(p, end);
    if (length == 0) {
      // One byte becomes three here, which is why the size was limited to a third of the int
      // range.
      appendStandIn(&text, static_cast<unsigned char>(*p++));
    } else {
      text.append(p, static_cast<size_t>(length));
      p += length;
    }
  }
  return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

juce::String toJuce(const char* bytes) { return bytes ? toJuce(bytes, std::strlen(bytes)) : ""; }

std::string toBytes(const juce::String& text) {
  std::string bytes;
  bytes.reserve(text.getNumBytesAsUTF8());
  for (auto p = text.getCharPointer(); !p.isEmpty();) {
    const auto start = p.getAddress();
    const juce::juce_wchar c = p.getAndAdvance();
    if (isStandIn(c))
      bytes += static_cast<char>(c - 0xdc00);
    else
      bytes.append(start, static_cast<size_t>(p.getAddress() - start));
  }
  return bytes;
}

juce::String shown(const juce::String& text) {
  bool any = false;
  for (auto p = text.getCharPointer(); !p.isEmpty() && !any;)
    any = isStandIn(p.getAndAdvance());
  if (!any)
    return text;
  juce::String result;
  result.preallocateBytes(text.getNumBytesAsUTF8());
  for (auto p = text.getCharPointer(); !p.isEmpty();) {
    const juce::juce_wchar c = p.getAndAdvance();
    result += isStandIn(c) ? static_cast<juce::juce_wchar>(0xfffd) : c;
  }
  return result;
}

juce::String fillPlaceholders(const juce::String& text, const juce::StringArray& arguments) {
  juce::String result = text;
  int from = 0;
  for (const auto& argument : arguments) {
    const int at = result.indexOf(from, "%s");
    if (at < 0)
      break;
    result = result.replaceSection(at, 2, argument);
    // Searching resumes behind the inserted argument: "%s of %s" with "%s" and "b" gives "%s of
    // b".
    from = at + argument.length();
  }
  return result;
}

}  // namespace orv
