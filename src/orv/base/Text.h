#pragma once

// Small conversions between bytes from outside, the program's UTF-8 strings and JUCE's text.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace orv {

// The length of the well-formed UTF-8 sequence that starts at `p` (in its shortest form,
// neither a surrogate nor above U+10FFFF, and ending before `end`), or 0 when there is none.
int utf8SequenceLength(const char* p, const char* end);

// Whether `size` bytes are well-formed UTF-8 throughout.
bool isUtf8(const char* bytes, size_t size);
inline bool isUtf8(const std::string& bytes) { return isUtf8(bytes.data(), bytes.size()); }

// The length in bytes of the first `characters` characters of `text` (all of it when it holds
// no more), never inside a character. A well-formed UTF-8 sequence counts as one character, and
// so does every byte outside one, as toJuce shows it: malformed text is bounded too.
size_t boundedLength(const std::string& text, int characters);

// `text` cut after `characters` characters, as boundedLength() counts them.
std::string boundedText(const std::string& text, int characters);

// Bytes from outside (a record field, a file name, a socket, a command-line argument) as JUCE
// text. JUCE keeps malformed UTF-8 as it is and then reads past its end, so every byte that is
// not part of a well-formed sequence becomes the stand-in U+DC00 + byte, a lone surrogate that
// well-formed text never holds: toBytes() gives back the very bytes, and shown() the text to
// show. The text stops at the first zero byte.
juce::String toJuce(const char* bytes, size_t size);
inline juce::String toJuce(const std::string& bytes) { return toJuce(bytes.data(), bytes.size()); }

// A zero-terminated string (a C library's, a command-line argument) as toJuce gives it; null is
// the empty text.
juce::String toJuce(const char* bytes);

// The bytes that toJuce made `text` from: each stand-in is its byte again, the rest UTF-8.
std::string toBytes(const juce::String& text);

// `text` fit to show: every stand-in of toJuce is the replacement character U+FFFD.
juce::String shown(const juce::String& text);

// `text` with each "%s" replaced by the next argument, in order. An argument is never searched
// for placeholders itself; placeholders left over stay as they are.
juce::String fillPlaceholders(const juce::String& text, const juce::StringArray& arguments);

// The 64-bit FNV-1a hash of `size` bytes, continued from `hash` (the offset basis by default),
// so that a value can be hashed in parts.
constexpr std::uint64_t FNV_OFFSET_BASIS = 14695981039346656037ull;
inline std::uint64_t fnv1a(const void* bytes, size_t size, std::uint64_t hash = FNV_OFFSET_BASIS) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < size; ++i)
    hash = (hash ^ p[i]) * 1099511628211ull;
  return hash;
}

}  // namespace orv
