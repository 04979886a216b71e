#pragma once

// Files by the bytes of their names. A Linux file name is any bytes; the program's text holds a
// name that is not UTF-8 with a stand-in for each stray byte (see toJuce), which JUCE's own file
// calls would pass on to the system as they stand. These calls give the system the name's
// bytes, and they open only what they are asked for: a directory listing, a regular file.

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

namespace orv {
namespace util {
namespace file {

// The file at the absolute path `path` (one that starts with "/"), with its "." and ".." elements
// and repeated "/" taken away as the system reads them ("/.." is "/"). JUCE's own constructor
// takes "/../x" for the relative "x", and "/../~name/x" for a path in name's home directory.
juce::File absoluteFile(const juce::String& path);

// The bytes of the file's name as the system knows it.
std::string nativePath(const juce::File& file);

// Whether the file is (after links) a regular file, or a directory; whether anything at all is
// there (after links).
bool isRegularFile(const juce::File& file);
bool isDirectory(const juce::File& file);
bool existsAtAll(const juce::File& file);

// Reads the whole regular file into *bytes, when it holds at most `limit` bytes. A file that is
// not regular (a named pipe, a device, a directory) is refused without waiting for it; *error,
// when given, says why nothing was read.
bool readFile(const juce::File& file, size_t limit, std::string* bytes,
              juce::String* error = nullptr);

// Calls `found` for every entry of the directory but "." and "..", with the entry's file and
// whether it is (after links) a directory, until `found` gives false. False when the directory
// can't be read or `found` stopped it.
bool listDirectory(const juce::File& directory,
                   const std::function<bool(const juce::File&, bool isDirectory)>& found);

}  // namespace file
}  // namespace util
}  // namespace orv
