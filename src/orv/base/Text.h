#pragma once

// Small conversions between the program's UTF-8 strings and JUCE's text.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace orv {

// A UTF-8 string (record fields, file names) as JUCE text; embedded zero bytes end nothing.
inline juce::String toJuce(const std::string& utf8) {
  return juce::String::fromUTF8(utf8.data(), static_cast<int>(utf8.size()));
}

// A zero-terminated UTF-8 string (a C library's, a command-line argument) as JUCE text; null is
// the empty text.
inline juce::String toJuce(const char* utf8) { return juce::String::fromUTF8(utf8); }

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
